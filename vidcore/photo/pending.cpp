// Placeholders of this subsystem: none are left.
