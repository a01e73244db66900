#pragma once
// Puts the link's process-wide state back to its process-start values, so
// that each test starts from a fresh process's state.
void reset_reader_link();
