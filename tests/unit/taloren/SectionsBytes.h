// Byte images for the setup section tests, from the shared builder.
#ifndef VK_TEST_SECTIONS_BYTES_H
#define VK_TEST_SECTIONS_BYTES_H

#include "support/ByteImage.h"

namespace setuptest {

using Bytes = vktest::ByteImage;
using vktest::ExactBuffer;
using vktest::ImageOf;

}  // namespace setuptest

#endif
