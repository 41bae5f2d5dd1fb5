// The program's debug stream: text written with the stream operators collects in a buffer and,
// when debugging is switched on (VANTORELLE_DEBUG set), each flushed piece goes to standard error.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

// Nonzero: flushed debug text reaches the debug output. Set at start from VANTORELLE_DEBUG.
extern int DebugSwitch;

// Hands one flushed piece of debug text to the debug output (standard error).
void WriteDebugOutput(const std::string& text);

template <class Ch, class Tr = std::char_traits<Ch>>
class basic_debug_stringbuf : public std::basic_stringbuf<Ch, Tr> {
public:
    basic_debug_stringbuf() : std::basic_stringbuf<Ch, Tr>(std::ios_base::in | std::ios_base::out) {}
    ~basic_debug_stringbuf() override { sync(); }

protected:
    int sync() override
    {
        if (DebugSwitch) {
            const std::basic_string<Ch, Tr> text = this->str();
            WriteDebugOutput(std::string(text.begin(), text.end()));
        }
        this->str(std::basic_string<Ch, Tr>());
        return 0;
    }
};

template <class Ch, class Tr = std::char_traits<Ch>>
class basic_dostream : public std::basic_ostream<Ch, Tr> {
public:
    basic_dostream() : std::basic_ostream<Ch, Tr>(nullptr) { this->init(&buffer); }
    basic_debug_stringbuf<Ch, Tr>* rdbuf() { return &buffer; }

private:
    basic_debug_stringbuf<Ch, Tr> buffer;
};

typedef basic_dostream<char> dostream;

// Each thread has a debug stream of its own, so that the reading task and the handwriting worker
// can write diagnostics without racing the main thread.
extern thread_local dostream DebugStream;
