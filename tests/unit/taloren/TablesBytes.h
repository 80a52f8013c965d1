// Byte images for the table tests, from the shared builder.
#ifndef VK_TEST_TABLES_BYTES_H
#define VK_TEST_TABLES_BYTES_H

#include "support/ByteImage.h"

namespace tables_test {

using Bytes = vktest::ByteImage;
using vktest::ExactBuffer;

}  // namespace tables_test

#endif
