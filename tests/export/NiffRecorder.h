// Test helper: a NIFF sink that keeps what the export writes as a chunk tree of text lines, and
// can be told to fail at its n-th write.
#pragma once

#include "export/NiffWriter.h"
#include "export/SymbolStates.h"

#include <string>
#include <vector>

namespace exporttest {

class NiffRecorder : public NiffSink, public NiffNodeOutput {
public:
    // One line per list, chunk and tag: "(page", ")", "note 5,4,65540", "  +22 0,2,0".
    std::vector<std::string> lines;
    std::vector<std::string> strings;
    int failAt = -1; // the write (counted from 0) that fails
    int writes = 0;

    bool StartList(const char type[5]) override { return Put("(" + std::string(type, 4)); }
    bool EndList() override { return Put(")"); }
    bool Chunk(const char code[5], std::initializer_list<int64_t> fields) override
    {
        return Put(std::string(code, 4) + " " + Join(fields));
    }
    bool Tag(int tag, std::initializer_list<int64_t> values) override
    {
        return Put("  +" + std::to_string(tag) + " " + Join(values));
    }
    bool NiffInfo(const char* version, int a, int b, int c, int d) override
    {
        return Put(std::string("nnfo ") + version + "," + Join({a, b, c, d}));
    }
    bool StoreDefaultChunkLengths() override { return Put("clt "); }
    bool StoreStrings(const std::vector<std::string>& texts, std::vector<int64_t>& offsets) override
    {
        if (!Put("stbl"))
            return false;
        int64_t at = 0;
        for (const std::string& t : texts) {
            offsets.push_back(at);
            at += int64_t(t.size()) + 1;
        }
        strings = texts;
        return true;
    }
    // The node output of the writer's own tests (no sink around it).
    void WriteChunk(const char code[5], std::initializer_list<int64_t> fields) override { Chunk(code, fields); }
    void WriteTag(int tag, std::initializer_list<int64_t> values) override { Tag(tag, values); }

    // The lines joined with "|", tags included or left out.
    std::string Flat(bool tags = true) const
    {
        std::string out;
        for (const std::string& l : lines) {
            if (!tags && l.rfind("  +", 0) == 0)
                continue;
            out += (out.empty() ? "" : "|") + l;
        }
        return out;
    }
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l == line;
        return n;
    }

private:
    static std::string Join(std::initializer_list<int64_t> v)
    {
        std::string s;
        for (int64_t x : v)
            s += (s.empty() ? "" : ",") + std::to_string(x);
        return s;
    }
    bool Put(const std::string& line)
    {
        if (writes++ == failAt)
            return false;
        lines.push_back(line);
        return true;
    }
};

} // namespace exporttest
