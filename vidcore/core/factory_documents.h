// The factory settings documents, built into the program from rootfs/ (the
// device's factory file system): what takes the place of a document that a
// start finds damaged.
#pragma once

// The factory text of a settings file, named as the Framework's table of
// documents names it ("stream_setup.json", "/mnt/hardware/hardware.json");
// null for a file the factory does not ship.
const char *factory_document_text(const char *file);
