#pragma once
// Looking for the cartridge reader: over USB HID first, then as a removable
// drive whose memory-window file holds a valid information block.

// True when a reader was found; fills the reader's name, firmware date,
// identifier and drive root in the link state.
bool reader_open();

// True when a removable drive with a valid information block was found.
bool drive_find_reader();
