#pragma once
// Files of a /proc and /sys in miniature, for the Linux layer's tests.

#include <filesystem>
#include <string>

// Writes `text` as the file at `path`, making the folders on the way.
void write_text(const std::filesystem::path& path, const std::string& text);

// Makes `sys`/dev/block/`numbers` ("MAJ:MIN") a relative link to the block
// device's folder `device`, as the kernel does.
void link_block(const std::filesystem::path& sys, const std::filesystem::path& device,
                const std::string& numbers);
