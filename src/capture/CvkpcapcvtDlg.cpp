/*
 * Converts a LAN capture into packet records. Convert walks the sections until it holds both the
 * capture description and a LAN monitor section, settles the model, reads the start time and
 * passes the monitor body to one of three record loops. The two first-generation loops gather each
 * frame in m_frame and send it with FrameWrite through m_writer, while the third gives its raw
 * records to a CSavePcapFormat of its own. The loops all read through SectionReader, so a
 * cut-short last record ends the output normally and a read error fails it. The model must be
 * final before the start time is read, since it decides where that time lies and whether m_Start
 * or m_TimeSpec receives it.
 */
#include "capture/CvkpcapcvtDlg.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "VKSetupSection.h"

namespace {

// Value of the captured interface byte that overrides the model chosen from the section
// identifier; Convert then uses MODEL_XB8G.
constexpr uint8_t kInterfaceGbLan2 = 40;

/* Offsets of the fields the converter takes from a capture description body. */
constexpr DWORD kOffsetSetupSize = 4;
constexpr DWORD kOffsetInterface = 10;
// Holds the size of the block that begins at this same offset, so the next block begins at 12 plus
// that size.
constexpr DWORD kOffsetModeSetupSize = 12;
constexpr DWORD kTimeStampRecInRecording = 6;
// This and the next offset count from the block behind the setup and the block after it, whose
// position GetMeasureTimeStart works out from two stored sizes.
constexpr DWORD kStartTimeInInfo = 4;
constexpr DWORD kStartGmTimeInInfo = 56;

/* The DWORD at off, when the body of cb bytes holds it. */
bool DWordAt(const BYTE* cap, DWORD cb, uint64_t off, uint64_t* value)
{
    // The offset is 64-bit because callers add sizes taken from the file; in 32 bits a huge size
    // could wrap round to a small offset and pass this check.
    if (off + 4 > cb)
        return false;
    *value = ReadPackedDWord(cap + off);
    return true;
}

// Tells whether a section holds LAN monitor data and sets the model its identifier implies.
// MODEL_XB8G is not set here, because it follows from the interface byte.
bool IsLanMonitorSection(DWORD id, CvkpcapcvtDlg::MODEL* model)
{
    switch (id) {
    case FILESECTIONID_MONDATA_LAN:
        return true;  // the format stays as it is
    case FILESECTIONID_MONDATA_LAN2:
    case FILESECTIONID_MONDATA_LANE:
        *model = CvkpcapcvtDlg::MODEL_XB7G;
        return true;
    case FILESECTIONID_MONDATA_LANT:
        *model = CvkpcapcvtDlg::MODEL_XB9XE;
        return true;
    case FILESECTIONID_MONDATA_T1:
        *model = CvkpcapcvtDlg::MODEL_XB5T;
        return true;
    case FILESECTIONID_MONDATA_LANE2:
        *model = CvkpcapcvtDlg::MODEL_XB6F;
        return true;
    default:
        return false;
    }
}

}  // namespace

/* A section body read front to back in chunks. A request for more bytes than the section has
 * left is refused (a partial last record); Failed() tells a read error from that. */
class CvkpcapcvtDlg::SectionReader {
public:
    // The source is kept by reference and must outlive the reader. A failed buffer allocation is
    // recorded as a failure, so callers see it through Failed() just like a read error.
    SectionReader(const VKCAPTURE::Source& source, uint64_t pos, DWORD len)
        : m_source(source), m_next(pos), m_unread(len), m_buf(new (std::nothrow) BYTE[CHUNK])
    {
        m_failed = m_buf == nullptr;
    }
    ~SectionReader() { delete[] m_buf; }

    // Bytes still to be handed out: those not yet fetched plus those waiting in the buffer.
    uint64_t Left() const { return m_unread + (m_bufLen - m_bufPos); }
    bool Failed() const { return m_failed; }

    bool Read(void* dst, size_t cb)
    {
        // The whole request is checked before anything is copied, so a refused read consumes
        // nothing.
        if (m_failed || cb > Left())
            return false;
        BYTE* out = static_cast<BYTE*>(dst);
        // A request may straddle two chunks, hence the loop. The 32-byte records never do, since
        // 262144 is a multiple of 32, but the variable-length records of ConvertCoreOPXB7 can.
        while (cb > 0) {
            if (m_bufPos == m_bufLen && !Refill())
                return false;
            size_t take = m_bufLen - m_bufPos;
            if (take > cb)
                take = cb;
            std::memcpy(out, m_buf + m_bufPos, take);
            m_bufPos += take;
            out += take;
            cb -= take;
        }
        return true;
    }

private:
    // Overwrites the buffer from its start, so it may run only when everything in it has been
    // handed out. Read has already checked that unread bytes remain, so the wanted size is not
    // zero here.
    bool Refill()
    {
        const size_t want = m_unread < CHUNK ? static_cast<size_t>(m_unread) : static_cast<size_t>(CHUNK);
        // A short read counts as an error, because the section's length promised these bytes.
        if (m_source.ReadAt(m_next, m_buf, want) != want) {
            m_failed = true;
            return false;
        }
        m_next += want;
        m_unread -= want;
        m_bufPos = 0;
        m_bufLen = want;
        return true;
    }

    const VKCAPTURE::Source& m_source;
    uint64_t m_next;
    uint64_t m_unread;
    BYTE* m_buf;
    size_t m_bufPos = 0;
    size_t m_bufLen = 0;
    bool m_failed;
};

// The input starts at -1 because 0 is a valid descriptor.
CvkpcapcvtDlg::CvkpcapcvtDlg()
    : m_Start{}, m_TimeSpec{}, m_eTimeStampRec(0), m_outputfilename{}, m_in(-1), m_out(nullptr)
{}

CvkpcapcvtDlg::~CvkpcapcvtDlg() { CloseFiles(); }

// Can be called repeatedly, since both handles are reset to their closed values; Convert relies on
// this at its start and on its failure paths.
void CvkpcapcvtDlg::CloseFiles()
{
    if (m_in >= 0)
        close(m_in);
    m_in = -1;
    if (m_out)
        std::fclose(m_out);
    m_out = nullptr;
}

// Adds the counter, scaled to microseconds, to the hundredths of the start time and carries full
// seconds over. With c10ms 50 and 600 counts of 1 ms, u is 500000 + 600000 = 1100000, giving one
// extra second and 100000 microseconds.
void CvkpcapcvtDlg::GetTime(DATETIME Start, char eTimeStampRec, uint64_t offset, DWORD* unixtime, DWORD* microsec)
{
    uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(Start.s.c10ms) * 10000);
    switch (eTimeStampRec) {
    case WritePcap::VK_TIMESTAMPREC_1ms:
        u += offset * 1000;
        break;
    case WritePcap::VK_TIMESTAMPREC_100us:
        u += offset * 100;
        break;
    case WritePcap::VK_TIMESTAMPREC_10us:
        u += offset * 10;
        break;
    case WritePcap::VK_TIMESTAMPREC_40ns:
        // One count is 0.04 microseconds, so 25 counts make one; the fraction is cut off.
        u += static_cast<uint64_t>(static_cast<double>(offset) * 0.04);
        break;
    // Covers the 1 us resolution and any value not listed above, counting one microsecond per
    // step.
    default:
        u += offset;
        break;
    }
    *microsec = static_cast<DWORD>(u % 1000000);
    *unixtime = static_cast<DWORD>(WritePcap::LocalSeconds(Start) + static_cast<int64_t>(u / 1000000));
}

void CvkpcapcvtDlg::GetTimeNG(DATETIME Start, char eTimeStampRec, uint64_t offset, uint64_t* returnvalue)
{
    // The first-generation boards know no 8 ns counter: any resolution but these counts nanoseconds.
    const uint64_t factor =
        eTimeStampRec >= WritePcap::VK_TIMESTAMPREC_1ms && eTimeStampRec <= WritePcap::VK_TIMESTAMPREC_40ns
            ? WritePcap::NanoSecPerCount(eTimeStampRec)
            : 1;
    // The start's hundredths are 10000000 ns each: c10ms 50 with 25 counts of 40 ns gives
    // 500001000.
    const uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(Start.s.c10ms) * 10000000) + offset * factor;
    const uint64_t seconds = static_cast<uint64_t>(WritePcap::LocalSeconds(Start)) + u / 1000000000u;
    *returnvalue = seconds * 1000000000u + u % 1000000000u;
}

// Finds the resolution byte behind a block of variable size. If the size at offset 12 is 20, the
// byte lies at 12 + 20 + 6 = 38.
bool CvkpcapcvtDlg::GetSetupTimeStampRec(const BYTE* cap, DWORD cb, char* eTimeStampRec)
{
    uint64_t m = 0;
    if (!DWordAt(cap, cb, kOffsetModeSetupSize, &m))
        return false;
    const uint64_t off = kOffsetModeSetupSize + m + kTimeStampRecInRecording;
    if (off >= cb)
        return false;
    *eTimeStampRec = static_cast<char>(cap[off]);
    return true;
}

bool CvkpcapcvtDlg::GetCapturedInterface(const BYTE* cap, DWORD cb, char* eInterface)
{
    if (kOffsetInterface >= cb)
        return false;
    *eInterface = static_cast<char>(cap[kOffsetInterface]);
    return true;
}

// TimeBuf must point to a DATETIME for MODEL_XB7 and MODEL_XB7G and to a VK_TIMESPEC for the other
// models, as the cast below depends on the model alone. With a setup size of 100 and a following
// block of 40 bytes, the info block begins at 4 + 100 + 40 = 144, so the start time is read at 148
// for MODEL_XB7G and at 200 for the later models.
bool CvkpcapcvtDlg::GetMeasureTimeStart(const BYTE* cap, DWORD cb, void* TimeBuf, MODEL model)
{
    uint64_t s = 0, r = 0, off = 0, size = 8;
    if (!DWordAt(cap, cb, kOffsetSetupSize, &s))
        return false;
    if (model == MODEL_XB7) {
        // This model needs only the setup size; the second size is not read.
        off = 12 + s;
    } else {
        if (!DWordAt(cap, cb, kOffsetSetupSize + s, &r))
            return false;
        const uint64_t info = kOffsetSetupSize + s + r;
        if (model == MODEL_XB7G) {
            off = info + kStartTimeInInfo;
        } else {
            off = info + kStartGmTimeInInfo;
            size = 16;
        }
    }
    // Checks the whole field, 8 or 16 bytes, before any of it is read.
    if (off + size > cb)
        return false;
    if (size == 8) {
        DATETIME* t = static_cast<DATETIME*>(TimeBuf);
        const BYTE* p = cap + off;
        t->s.c10ms = static_cast<char>(p[0]);
        t->s.cSec = static_cast<char>(p[1]);
        t->s.cMin = static_cast<char>(p[2]);
        t->s.cHour = static_cast<char>(p[3]);
        t->s.cDay = static_cast<char>(p[4]);
        t->s.cMon = static_cast<char>(p[5]);
        t->s.sYear = static_cast<short>(ReadPackedWord(p + 6));
    } else {
        VK_TIMESPEC* t = static_cast<VK_TIMESPEC*>(TimeBuf);
        t->tv_sec = static_cast<int64_t>(ReadPackedDWord(cap + off) | uint64_t(ReadPackedDWord(cap + off + 4)) << 32);
        t->tv_nsec =
            static_cast<int64_t>(ReadPackedDWord(cap + off + 8) | uint64_t(ReadPackedDWord(cap + off + 12)) << 32);
    }
    return true;
}

// CSavePcapFormat::FileWrite refuses more than WRITE_PIECE bytes at once, so longer data is split:
// 1518 bytes go out as 1024 and 494. Zero bytes succeed without a write.
bool CvkpcapcvtDlg::WriteBytes(const void* p, unsigned int cb)
{
    const BYTE* b = static_cast<const BYTE*>(p);
    while (cb > 0) {
        const unsigned int piece =
            cb < CSavePcapFormat::WRITE_PIECE ? cb : static_cast<unsigned int>(CSavePcapFormat::WRITE_PIECE);
        if (!m_writer->FileWrite(b, piece))
            return false;
        b += piece;
        cb -= piece;
    }
    return true;
}

bool CvkpcapcvtDlg::FrameWrite(BOOL nextgen)
{
    const uint32_t n = static_cast<uint32_t>(m_frame.m_length);
    // Sized for the longer pcapng header; the 16-byte pcap header uses only its front.
    unsigned char head[WritePcap::PCAPNG_EPB_HEADER_SIZE];
    if (!nextgen) {
        DWORD sec = 0, usec = 0;
        GetTime(m_Start, m_eTimeStampRec, m_frame.m_timestamp, &sec, &usec);
        WritePcap::BuildPcapRecordHeader(head, sec, usec, n);
        return WriteBytes(head, WritePcap::PCAP_RECORDHEADER_SIZE) && WriteBytes(m_frame.m_buffer, n);
    }
    uint64_t t = 0;
    GetTimeNG(m_Start, m_eTimeStampRec, m_frame.m_timestamp, &t);
    const uint32_t total = WritePcap::BuildPcapngBlockHeader(head, t, n);
    unsigned char tail[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The block is padded to a multiple of four and ends with its length repeated. A 61-byte frame
    // gives a total of 96 and 3 pad bytes, a 60-byte frame 92 and none, so pad plus length never
    // exceeds the 8 bytes of tail.
    const uint32_t pad = total - n - static_cast<uint32_t>(WritePcap::PCAPNG_EPB_OVERHEAD);
    WritePcap::StoreLE32(tail + pad, total);
    return WriteBytes(head, WritePcap::PCAPNG_EPB_HEADER_SIZE) && WriteBytes(m_frame.m_buffer, n) &&
           WriteBytes(tail, pad + 4);
}

// Reads records of a 4-byte head, an 8-byte stamp, the frame padded to four bytes and a 4-byte
// trailer. m_writer must be set beforehand, as Convert does. An empty section succeeds and adds no
// packets.
HRESULT CvkpcapcvtDlg::ConvertCoreOPXB7(DWORD MONL_len, uint64_t MONL_pos, BOOL nextgen)
{
    SectionReader in(m_source, MONL_pos, MONL_len);
    m_frame.ResetInit();
    BYTE head[4], stamp[8], data[2048], trailer[4];
    // A record that the section cuts short ends the conversion with the frames before it.
    while (in.Left() > 0) {
        if (!in.Read(head, sizeof head))
            break;
        // Such a record consists of its 4-byte head alone, so the next one follows directly.
        if (head[1] & 0x80)
            continue;
        if (!in.Read(stamp, sizeof stamp))
            break;
        // Eleven bits of length, at most 2047, so the padded size always fits the 2048 bytes of
        // data. Bytes 0xEE and 0x05 give 1518, padded to 1520.
        const int length = head[0] | (head[1] & 0x07) << 8;
        const size_t padded = (static_cast<size_t>(length) + 3) & ~size_t(3);
        if (in.Left() < padded)
            break;
        const uint64_t t = ReadPackedDWord(stamp) | uint64_t(ReadPackedDWord(stamp + 4)) << 32;
        // The fourth head byte supplies the lowest eight bits of the time stamp.
        m_frame.Init((t << 8) + head[3]);
        if (!in.Read(data, padded) || !m_frame.Add(data, length))
            break;
        // The trailer's content is not used, but it must be read to reach the next record and to
        // know that this one is complete.
        if (!in.Read(trailer, sizeof trailer))
            break;
        if (!FrameWrite(nextgen))
            return VK_RESULT_FAILED;
    }
    // The loop ends alike for a cut-short record and a read error; only Failed() tells them apart.
    // Finish then writes out what is still buffered.
    if (in.Failed() || !m_writer->Finish())
        return VK_RESULT_FAILED;
    return VK_RESULT_NOERROR;
}

// Gathers frames from 32-byte records: the top three bits of byte 0 give the kind, the low five
// the byte count. m_writer must be set beforehand.
HRESULT CvkpcapcvtDlg::ConvertCoreOPXB7G(DWORD MONL_len, uint64_t MONL_pos, BOOL nextgen)
{
    SectionReader in(m_source, MONL_pos, MONL_len);
    m_frame.ResetInit();
    BYTE r[32];
    // A partial last record is ignored.
    while (in.Read(r, sizeof r)) {
        const int count = r[0] & 0x1F;
        switch (r[0] & 0xE0) {
        case 0xC0: {
            uint64_t t = 0;
            // The time stamp is five bytes, least significant first, in bytes 3 to 7.
            for (int i = 7; i >= 3; --i)
                t = (t << 8) | r[i];
            m_frame.Init(t);
            m_frame.Add(r + 8, count < 24 ? count : 24);  // an addition past 16384 bytes is dropped
            break;
        }
        case 0x40:
            // Add refuses the bytes while no frame is open, so a continuation before the first
            // start has no effect.
            m_frame.Add(r + 1, count);
            break;
        case 0x20:
            // FrameWrite does not check whether a frame is open, so an end record without a start
            // must be stopped here.
            if (!m_frame.IsInitialized())
                break;
            // Either of these bits in the last byte discards the gathered frame without writing
            // it.
            if (r[31] & 0x60) {
                m_frame.m_length = 0;
                break;
            }
            m_frame.Add(r + 1, count);
            if (!FrameWrite(nextgen))
                return VK_RESULT_FAILED;
            m_frame.m_length = 0;
            break;
        case 0x80:
            // Closes the frame, so continuation and end records are ignored until the next start
            // record.
            m_frame.ResetInit();
            break;
        default:
            break;
        }
    }
    if (in.Failed() || !m_writer->Finish())
        return VK_RESULT_FAILED;
    return VK_RESULT_NOERROR;
}

HRESULT CvkpcapcvtDlg::ConvertCoreMirra(DWORD MONL_len, uint64_t MONL_pos, BOOL nextgen,
                                        CSavePcapFormat::MODEL converter_model)
{
    // Allocated on the heap because the object carries its 128 KiB output buffer and a 16 KiB
    // frame.
    std::unique_ptr<CSavePcapFormat> save(
        new (std::nothrow) CSavePcapFormat(m_out, m_TimeSpec, m_eTimeStampRec, nextgen, converter_model));
    if (!save)
        return VK_RESULT_FAILED;
    SectionReader in(m_source, MONL_pos, MONL_len);
    BYTE r[CSavePcapFormat::RECORD_SIZE];
    // A partial last record is ignored.
    while (in.Read(r, sizeof r))
        if (!save->Add(r))
            return VK_RESULT_FAILED;
    if (in.Failed() || !save->Finish())
        return VK_RESULT_FAILED;
    return VK_RESULT_NOERROR;
}

int CvkpcapcvtDlg::Convert(const char* filename, const char* pcap_filename, BOOL nextgen)
{
    if (!filename || !pcap_filename || std::strlen(pcap_filename) >= sizeof m_outputfilename)
        return -1;
    // The length check above leaves room for the terminating zero.
    std::strcpy(m_outputfilename, pcap_filename);
    CloseFiles();
    m_in = open(filename, O_RDONLY | O_CLOEXEC);
    if (m_in < 0)
        return -1;
    m_source = VKCAPTURE::Source::Descriptor(m_in);
    VKCAPTURE::Walker walker(m_source);
    if (!walker.Open()) {
        CloseFiles();
        return -1;
    }

    // FILESECTIONID_MONDATA_LAN leaves this value unchanged.
    MODEL model = MODEL_XB7;
    VKCAPTURE::Section s, info, mon;
    bool haveInfo = false, haveMon = false;
    // The two sections may come in either order; running out of sections before both are found is
    // a failure.
    while (!(haveInfo && haveMon)) {
        if (!walker.Next(&s)) {
            CloseFiles();
            return -1;
        }
        if (s.dwId == FILESECTIONID_DATAINFO) {
            info = s;
            haveInfo = true;
        } else if (IsLanMonitorSection(s.dwId, &model)) {
            mon = s;
            haveMon = true;
        }
    }
    // A section the file cuts short, or a description longer than any analyzer writes, is refused.
    BYTE cap[MAX_DESCRIPTION];
    const DWORD capLen = info.dwStoredSize;
    char eInterface = 0;
    if (info.fTruncated || mon.fTruncated || capLen > sizeof cap ||
        m_source.ReadAt(info.qwBody, cap, capLen) != capLen || !GetCapturedInterface(cap, capLen, &eInterface) ||
        !GetSetupTimeStampRec(cap, capLen, &m_eTimeStampRec)) {
        CloseFiles();
        return -1;
    }
    // Must come before the start time is read, because the new model moves that field and changes
    // its type.
    if (static_cast<uint8_t>(eInterface) == kInterfaceGbLan2)
        model = MODEL_XB8G;
    const bool firstGen = model == MODEL_XB7 || model == MODEL_XB7G;
    if (!GetMeasureTimeStart(cap, capLen, firstGen ? static_cast<void*>(&m_Start) : static_cast<void*>(&m_TimeSpec),
                             model)) {
        CloseFiles();
        return -1;
    }

    // Opening the output truncates it: never when it is the input itself.
    struct stat inSt, outSt;
    // A failed stat, as when the output does not exist yet, means there is no clash.
    if (fstat(m_in, &inSt) == 0 && stat(m_outputfilename, &outSt) == 0 && inSt.st_dev == outSt.st_dev &&
        inSt.st_ino == outSt.st_ino) {
        CloseFiles();
        return -1;
    }
    m_out = std::fopen(m_outputfilename, "wb");
    if (!m_out) {
        CloseFiles();
        return -1;
    }
    // Only a regular file is removed after a failure; a device or pipe given as output stays.
    const bool regular = fstat(fileno(m_out), &outSt) == 0 && S_ISREG(outSt.st_mode);
    HRESULT hr = VK_RESULT_FAILED;
    if (WritePcap::WriteFileHeader(m_out, nextgen != 0)) {
        if (firstGen) {
            m_writer.reset(new (std::nothrow)
                               CSavePcapFormat(m_out, m_TimeSpec, m_eTimeStampRec, nextgen, CSavePcapFormat::VK_MIRRA));
            if (m_writer)
                hr = model == MODEL_XB7 ? ConvertCoreOPXB7(mon.dwStoredSize, mon.qwBody, nextgen)
                                        : ConvertCoreOPXB7G(mon.dwStoredSize, mon.qwBody, nextgen);
        } else {
            hr = ConvertCoreMirra(mon.dwStoredSize, mon.qwBody, nextgen,
                                  model == MODEL_XB9XE ? CSavePcapFormat::VK_PELLA : CSavePcapFormat::VK_MIRRA);
        }
    }
    // Closing flushes the stream's own buffer, so a write error may show up only here and must
    // count as a failed conversion.
    const bool closed = std::fclose(m_out) == 0;
    // Cleared so that CloseFiles does not close the stream a second time.
    m_out = nullptr;
    CloseFiles();
    if (hr < 0 || !closed) {
        if (regular)
            std::remove(m_outputfilename);
        return -1;
    }
    return 0;
}
