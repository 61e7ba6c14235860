// The file-system calls the placement journal is built on: one home per
// platform (placement_win32.cpp, placement_host.cpp), each a single call or
// two, so placement.cpp keeps the journal's logic portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::intptr_t kNoOutput = -1;

// A file that did not exist, opened for writing without sharing; kNoOutput
// with `exists` set when something already has the name, else with `error`.
std::intptr_t createNewFile(const std::string& path, bool& exists, uint32_t& error);
bool writeOutputFile(std::intptr_t file, const void* data, std::size_t length);
// Creation, last-access and last-write time (UTC FILETIME units; 0: now) set on the handle.
bool stampOutputFile(std::intptr_t file, uint64_t utc);
bool closeOutputFile(std::intptr_t file);

// Renames, never replacing what has the new name; false with `error`.
bool renameFile(const std::string& from, const std::string& to, uint32_t& error);
// Whether a rename or deletion failed because another program holds the file open.
bool isHeldOpen(uint32_t error);

// One directory level: true when this call made it; `existed` when it was there.
bool createOneDirectory(const std::string& path, bool& existed);

// Requests carried out at the next restart.
bool replaceAtRestart(const std::string& from, const std::string& to);
bool deleteAtRestart(const std::string& path);
