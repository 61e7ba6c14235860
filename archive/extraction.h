// Extraction of one item of an archive already open: what the operations of unzip.h
// do per item, offered to programs that walk a whole archive themselves.
#pragma once

#include <cstddef>
#include <string>

#include "zip_reader.h"

UnzipError extractItem(ZipArchive& zip, std::size_t index, const std::string& destination);
