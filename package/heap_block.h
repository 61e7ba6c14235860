// A heap block handed from one step to another; the receiver owns it.
#pragma once

#include <memory>

using HeapBlock = std::unique_ptr<unsigned char[]>;
