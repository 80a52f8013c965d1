/*
 * The capture data file written while a measurement saves its monitor data: one file per
 * process. CreateSaveFile writes the identifier, a zero-filled placeholder for the capture
 * description and an open-ended "MOND" header; Save appends each monitor data block as 4-byte
 * records until the size limit is reached, then starts the automatic stop; CloseSaveFile writes
 * the capture description and the record count and closes the file.
 *
 * Save runs on the thread that delivers monitor data, CloseSaveFile on the application's thread,
 * the automatic-stop thread or at unload; one lock makes a block that is being written finish
 * before the file is completed. A write that fails ends the saving: the file is cut back to the
 * records written whole, later blocks are dropped, and SaveFileError() reports it until the
 * next CreateSaveFile, so the measurement's stop can fail with it. The file then stays a valid
 * capture data file.
 */
#ifndef VK_CAPTURE_SAVE_FILE_H
#define VK_CAPTURE_SAVE_FILE_H

#include <cstdint>

#include "VK_new_common_header.h"
#include "windows_def.h"

BOOL CreateSaveFile(char* sFilename, int iSize);
int Save(BYTE* pBuffer, DWORD dwCount);
int FileWrite(BYTE* pBuffer, DWORD dwCount);
void CloseSaveFile();
void* WaitStopThread(void* arg);

/* The errno of the first write that failed since CreateSaveFile, 0 when none did. */
int SaveFileError();

namespace VKCAPTURE {

/* What the writer needs from the wrapper object: the capture description of the finished
 * measurement (at most cbMax bytes into pBuffer, *pcb the length; false when it could not be
 * fetched) and stopping the measurement (true when it stopped). The wrapper installs them;
 * without them the placeholder stays and the automatic stop does nothing. */
struct SaveFileHooks {
    bool (*FetchDescription)(BYTE* pBuffer, DWORD cbMax, DWORD* pcb);
    bool (*StopMeasure)();
};
void SetSaveFileHooks(const SaveFileHooks& hooks);

/* Waits (with a deadline) until no automatic-stop thread runs any more; false on time-out. */
bool WaitAutoStopIdle(int iTimeoutMs);

}  // namespace VKCAPTURE

#endif /* VK_CAPTURE_SAVE_FILE_H */
