/*
 * Conversion of LAN-board capture data files into pcap or pcapng files.
 *
 * The board's record format follows from the monitor section's identifier and the captured
 * interface; the start time and the time stamp resolution come from the capture description.
 * The input is walked with the shared capture file walker and read in bounded chunks, so a file
 * of any size converts in the memory of one chunk, one frame and the output buffer. Every read
 * and write is checked; a conversion that fails removes its output file, so no file that looks
 * complete is left behind a failure.
 */
#ifndef VK_CAPTURE_CVKPCAPCVTDLG_H
#define VK_CAPTURE_CVKPCAPCVTDLG_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "capture/CaptureDataFile.h"
#include "capture/WritePcap.h"

class CvkpcapcvtDlg {
public:
    enum MODEL : int32_t {
        MODEL_XB7 = 0,
        MODEL_XB7G = 1,
        MODEL_XB8G = 2,
        MODEL_XB9XE = 3,
        MODEL_XB5T = 4,
        MODEL_XB6F = 5,
    };

    enum { MAX_DESCRIPTION = 4096, MAX_OUTPUT_NAME = 260, CHUNK = 262144 };

    CvkpcapcvtDlg();
    ~CvkpcapcvtDlg();
    CvkpcapcvtDlg(const CvkpcapcvtDlg&) = delete;
    CvkpcapcvtDlg& operator=(const CvkpcapcvtDlg&) = delete;

    /* 0 when filename was converted into pcap_filename (pcapng when nextgen), else -1. */
    int Convert(const char* filename, const char* pcap_filename, BOOL nextgen);

    /* Convert the monitor section body of MONL_len bytes at file offset MONL_pos (64-bit, so a
     * section beyond 4 GiB is reached) of the open input into the open output. */
    HRESULT ConvertCoreOPXB7(DWORD MONL_len, uint64_t MONL_pos, BOOL nextgen);
    HRESULT ConvertCoreOPXB7G(DWORD MONL_len, uint64_t MONL_pos, BOOL nextgen);
    HRESULT ConvertCoreMirra(DWORD MONL_len, uint64_t MONL_pos, BOOL nextgen, CSavePcapFormat::MODEL converter_model);

    /* Writes m_frame as one packet record; false when the write failed. */
    bool FrameWrite(BOOL nextgen);

    static void GetTime(DATETIME Start, char eTimeStampRec, uint64_t offset, DWORD* unixtime, DWORD* microsec);
    static void GetTimeNG(DATETIME Start, char eTimeStampRec, uint64_t offset, uint64_t* returnvalue);

    /* Reads the fields of a capture description body of cb bytes; false when one lies outside it. */
    static bool GetMeasureTimeStart(const BYTE* cap, DWORD cb, void* TimeBuf, MODEL model);
    static bool GetSetupTimeStampRec(const BYTE* cap, DWORD cb, char* eTimeStampRec);
    static bool GetCapturedInterface(const BYTE* cap, DWORD cb, char* eInterface);

    DATETIME m_Start;
    VK_TIMESPEC m_TimeSpec;
    char m_eTimeStampRec;
    char m_outputfilename[MAX_OUTPUT_NAME];
    CEthenetFrame m_frame;

private:
    /* Sequential reads of one section body through a bounded buffer. */
    class SectionReader;

    bool WriteBytes(const void* p, unsigned int cb);
    void CloseFiles();

    int m_in;
    VKCAPTURE::Source m_source;
    FILE* m_out;
    /* Output buffer for the first-generation formats; the 32-byte formats bring their own. */
    std::unique_ptr<CSavePcapFormat> m_writer;
};

#endif
