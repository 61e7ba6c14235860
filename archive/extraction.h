// Extraction of one item of an archive already open: what the operations of unzip.h
// do per item, offered to programs that walk a whole archive themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zip_reader.h"

class Placement;  // placement.h

UnzipError extractItem(ZipArchive& zip, std::size_t index, const std::string& destination);
// The same under `name` in destination, refused when the item's recorded size passes
// maxSize; through the placement when one is given (unzip.h extractOneItemAs).
UnzipError extractItemAs(ZipArchive& zip, std::size_t index, const std::string& destination, const std::string& name,
                         std::uint64_t maxSize, Placement* placement = nullptr);
