// Placeholder translation unit until the drivers land.
