// Temporary directories and the Wireshark command-line tools as judges of written files.
#ifndef VK_TEST_PCAP_TOOLS_H
#define VK_TEST_PCAP_TOOLS_H

#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "VK_new_common_header.h"
#include "support/PcapBytes.h"

namespace pcaptest {

// The analyzer clock 2026-12-19 03:04:05.67 (1797649445 s since 1970 read as UTC).
inline DATETIME AnalyzerClock()
{
    DATETIME t{};
    t.s.sYear = 2026;
    t.s.cMon = 12;
    t.s.cDay = 19;
    t.s.cHour = 3;
    t.s.cMin = 4;
    t.s.cSec = 5;
    t.s.c10ms = 67;
    return t;
}

// A directory of its own per test, removed with what it holds.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = "/tmp/vkpcap-XXXXXX";
        if (mkdtemp(tmpl.data()))
            m_path = tmpl;
    }
    ~TempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;  // with the tools' notice about running as root taken out
};

// Runs a shell command with stdout and stderr caught in files of dir.
inline ToolRun RunTool(const TempDir& dir, const std::string& command)
{
    ToolRun r;
    const std::string out = dir.File("tool.out"), err = dir.File("tool.err");
    const int rc = std::system((command + " >'" + out + "' 2>'" + err + "'").c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    Bytes o = ReadFile(out), e = ReadFile(err);
    r.out.assign(o.begin(), o.end());
    std::string text(e.begin(), e.end());
    size_t p = 0;
    while (p < text.size()) {
        size_t nl = text.find('\n', p);
        std::string line = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        if (line.rfind("Running as user \"root\"", 0) != 0 && !line.empty())
            r.err += line + "\n";
        if (nl == std::string::npos)
            break;
        p = nl + 1;
    }
    return r;
}

// capinfos in table form with seconds: type, encapsulation, packets, first and last time.
struct CapInfo {
    std::string type, encapsulation, packets, start, end;
};

inline bool ParseCapinfos(const std::string& out, CapInfo* info)
{
    // -T -r prints one tab-separated line per file, without the header row.
    size_t nl = out.find('\n');
    std::string line = out.substr(0, nl);
    std::vector<std::string> f;
    size_t p = 0;
    for (;;) {
        size_t t = line.find('\t', p);
        f.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
        if (t == std::string::npos)
            break;
        p = t + 1;
    }
    if (f.size() < 6)
        return false;
    info->type = f[1];
    info->encapsulation = f[2];
    info->packets = f[3];
    info->start = f[4];
    info->end = f[5];
    return true;
}

inline ToolRun Capinfos(const TempDir& dir, const std::string& file, CapInfo* info)
{
    ToolRun r = RunTool(dir, "capinfos -T -r -S -t -E -c -a -e '" + file + "'");
    if (r.status == 0 && !ParseCapinfos(r.out, info))
        r.status = -2;
    return r;
}

}  // namespace pcaptest

#endif
