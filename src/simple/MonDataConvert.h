/*
 * Conversions of the analyzer's raw monitor record stream into the fixed records the simple
 * API hands to applications.
 *
 * The raw stream is records of 2 or 4 bytes whose first byte is a status byte s; s & 0x60 is
 * its class (0x20 both directions, 0x40 sent character, 0x60 received character, 0x00 event).
 * Every conversion is driven by one 256-entry table per status byte, built at compile time,
 * and stops in front of a record that is not whole in the input or does not fit in the output,
 * so it never reads or writes past either buffer. The converters report how many input bytes
 * they consumed, so a caller can carry the unconverted tail into the next block
 * (VKCAPTURE::RecordCarry).
 */
#ifndef VK_MON_DATA_CONVERT_H
#define VK_MON_DATA_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VKPC.h"
#include "VK_new_common_header.h"
#include "windows_def.h"
#include "capture/CaptureDataFile.h"

namespace VKMONDATA {

/* One analyzer BERT history record, and the 88-byte record it becomes. */
constexpr size_t kBertHistorySize = 64;
constexpr size_t kBertRecordSize = sizeof(VK_MONDATABERT);
constexpr size_t kMonRecordSize = 4;

/* Each converts whole records from (src, cbSrc) into (dst, cbDst) and returns the bytes written
 * (a multiple of the output record size, never above cbDst). *pcbConsumed, when given, receives
 * the input bytes taken: it stops in front of the first record that is cut off by the end of the
 * input or that found no room in the output. */
size_t ConvertFormat1(BYTE* dst, size_t cbDst, const BYTE* src, size_t cbSrc, size_t* pcbConsumed = nullptr);
size_t ConvertFormat2(BYTE* dst, size_t cbDst, const BYTE* src, size_t cbSrc, size_t* pcbConsumed = nullptr);
size_t ConvertBert(BYTE* dst, size_t cbDst, const BYTE* src, size_t cbSrc, size_t* pcbConsumed = nullptr);

}  // namespace VKMONDATA

#endif /* VK_MON_DATA_CONVERT_H */
