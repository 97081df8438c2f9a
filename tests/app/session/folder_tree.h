// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Folders of the tests by their bytes, where a session's files land.

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

// Every path below `root`, relative to it, as bytes.
inline std::set<std::string> TreeBelow(const std::string& root)
{
    std::set<std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        tree.insert(entry.path().lexically_relative(root).native());
    return tree;
}

// `folder` (relative, '/' between its parts, no '/' at the end) and each
// folder above it, then the session's two files in it.
inline std::set<std::string> SessionTree(const std::string& folder)
{
    std::set<std::string> tree{folder + "/courbe.dat", folder + "/velomorph.conf"};
    for (std::size_t end = folder.find('/'); end != std::string::npos; end = folder.find('/', end + 1))
        tree.insert(folder.substr(0, end));
    tree.insert(folder);
    return tree;
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}
