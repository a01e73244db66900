#pragma once
// Looking for the cartridge reader: over USB HID first, then as a removable
// drive whose memory-window file holds a valid information block.

// True when a reader was found; fills the reader's name, firmware date,
// identifier and drive root in the link state. A reader that answers over HID
// gives its name and identifier there, and counts as found only when its
// drive is mounted too, since every cartridge command goes through the
// drive's files; otherwise the root and the identifier are left as they
// were and no name is stored.
bool reader_open();

// True when a removable drive with a valid information block was found.
bool drive_find_reader();
