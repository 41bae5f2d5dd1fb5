// metrictable: turns the engine metric list (EngineMetrics.txt) into the handwriting engine's metric
// record: a header with one member per metric and a source that sets them all for a parse, with a
// table of names, types and places for the tests. Usage: metrictable <list> <output folder>.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a checked text list into two C++ texts by walking one vector of metrics several times.
// Read builds that vector in list order, and main goes through it for the members, the assignments
// and the name table, so all three keep the same order. Each value passes from Value through
// Scalar to Expression, which lets through only a few names and signs. Both texts are complete in
// memory before Write is called, so an error in the list ends the program before either output
// file is touched.
struct Metric
{
    std::string name, type;
    std::vector<std::string> values;  // scanned [, pen [, pen with the ink-metric option]]
    // Counted from 1 and kept because the values are only checked while the source text is made,
    // long after Read has left the line.
    int line = 0;
};

// Ends the program, so callers need no return after it and may rely on the condition they tested.
[[noreturn]] void Fail(int line, const std::string& what)
{
    std::cerr << "EngineMetrics.txt:" << line << ": " << what << "\n";
    std::exit(1);
}

std::string Trim(const std::string& s)
{
    // A carriage return is cut only at the end, for lists with CRLF line ends. For a lone "\r" b
    // is 0 and e is npos, so the length wraps round to 0 and the result is empty.
    const auto b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> Split(const std::string& s, const std::string& by)
{
    std::vector<std::string> parts;
    size_t from = 0;
    // Empty parts are kept, not dropped: n separators give n + 1 parts, and an empty text gives
    // one empty part, which Read then refuses.
    for (size_t at; (at = s.find(by, from)) != std::string::npos; from = at + by.size())
        parts.push_back(Trim(s.substr(from, at - from)));
    parts.push_back(Trim(s.substr(from)));
    return parts;
}

// CppType and TypeTag must know the same names. Both treat whatever they don't test for as a pair,
// so a type added only here would silently become one.
bool IsType(const std::string& t)
{
    return t == "int32" || t == "int16" || t == "uint16" || t == "byte" || t == "double" || t == "pair";
}

// Checks an expression's tokens and parentheses and turns it into C++ over 64-bit integers.
// `usesPen` tells whether the rounded pen width takes part.
std::string Expression(const std::string& e, int line, bool& usesPen)
{
    // Only names, characters and parentheses are checked; the order of operands and operators is
    // left to the C++ compiler. usesPen is set but never cleared, so the caller starts it at
    // false.
    std::string out;
    int depth = 0;
    for (size_t i = 0; i < e.size();)
    {
        const char c = e[i];
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            out += c, ++i;
        }
        else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
        {
            // A number with a point makes the arithmetic around it floating: 7 / 2 gives 3, but 7
            // / 2.0 gives 3.5.
            size_t j = i;
            while (j < e.size() && (std::isdigit(static_cast<unsigned char>(e[j])) || e[j] == '.')) ++j;
            out += e.substr(i, j - i), i = j;
        }
        else if (std::isalpha(static_cast<unsigned char>(c)))
        {
            size_t j = i;
            while (j < e.size() && std::isalnum(static_cast<unsigned char>(e[j]))) ++j;
            // The whole word is taken before it is compared, so "Sx" is an unknown name and not S
            // followed by something else.
            const std::string word = e.substr(i, j - i);
            // The type is spelled out because std::max can't deduce one from an int64_t and a
            // plain int: max(S, 29) becomes std::max<int64_t>(S, 29). It also cuts a fractional
            // argument to a whole number.
            if (word == "max")
                out += "std::max<int64_t>";
            else if (word == "S" || word == "K" || word == "O14")
                out += word;
            else if (word == "P")
                out += word, usesPen = true;
            else
                Fail(line, "unknown name '" + word + "' in '" + e + "'");
            i = j;
        }
        else if (c == '<' && i + 1 < e.size() && e[i + 1] == '<')
        {
            // Only the doubled sign is an operator here; a single '<' falls through to the last
            // branch and is refused.
            out += "<<", i += 2;
        }
        else if (c == '+' || c == '-' || c == '*' || c == '/' || c == ',' || c == '(' || c == ')')
        {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            // Tested at each parenthesis, since ")(" would come back to depth 0 and pass the test
            // at the end.
            if (depth < 0) Fail(line, "unbalanced ')' in '" + e + "'");
            out += c, ++i;
        }
        else
        {
            Fail(line, std::string("unexpected '") + c + "' in '" + e + "'");
        }
    }
    if (depth != 0) Fail(line, "unbalanced '(' in '" + e + "'");
    if (Trim(out).empty()) Fail(line, "empty value");
    return Trim(out);
}

std::string CppType(const std::string& t)
{
    if (t == "int32") return "int32_t";
    if (t == "int16") return "int16_t";
    if (t == "uint16") return "uint16_t";
    if (t == "byte") return "uint8_t";
    if (t == "double") return "double";
    return "TDim<int>";
}

// One scalar value cut to its type; a value made from an unset pen width stays unset.
std::string Scalar(const std::string& type, const std::string& value, int line)
{
    // The cast goes round the whole expression, so the arithmetic runs in 64 bits and only the
    // result is cut: a byte value of 300 becomes 44. For a double, S / 2 is still a whole-number
    // division, so 29 gives 14. The two halves of a pair are cut as int32.
    bool usesPen = false;
    const std::string e = Expression(value, line, usesPen);
    const std::string cut = CppType(type == "pair" ? "int32" : type) + "(" + e + ")";
    // The pen width is known only when Set runs, so the test is written into the generated code.
    // The outer parentheses make it one operand inside the choice main may write around it.
    return usesPen ? "(P == kEmptyValue ? " + CppType(type == "pair" ? "int32" : type) + "(kEmptyValue) : " + cut + ")"
                   : cut;
}

std::string Value(const Metric& m, const std::string& value)
{
    // A lone "-" stands for zero, also for a pair, where it needs no parentheses. "-1" is not
    // caught here and goes on as an expression.
    if (value == "-") return m.type == "pair" ? "TDim<int>(0, 0)" : CppType(m.type) + "(0)";
    if (m.type != "pair") return Scalar(m.type, value, m.line);
    if (value.size() < 2 || value.front() != '(' || value.back() != ')')
        Fail(m.line, "a pair is written (first, second)");
    // The comma that parts the pair is the one outside every inner parenthesis.
    const std::string inner = value.substr(1, value.size() - 2);
    int depth = 0;
    size_t comma = std::string::npos;
    for (size_t i = 0; i < inner.size(); ++i)
    {
        depth += inner[i] == '(' ? 1 : inner[i] == ')' ? -1 : 0;
        // In "(max(S, 29), K)" the first comma is at depth 1 and is passed over; the second is at
        // depth 0 and parts "max(S, 29)" from "K".
        if (inner[i] == ',' && depth == 0)
        {
            if (comma != std::string::npos) Fail(m.line, "a pair has two values");
            comma = i;
        }
    }
    if (comma == std::string::npos) Fail(m.line, "a pair has two values");
    // Each half makes its own pen test, so in (S, P) an unset pen leaves only the second half
    // unset.
    return "TDim<int>(" + Scalar("pair", Trim(inner.substr(0, comma)), m.line) + ", " +
           Scalar("pair", Trim(inner.substr(comma + 1)), m.line) + ")";
}

std::vector<Metric> Read(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
    {
        std::cerr << "metrictable: cannot read " << path << "\n";
        std::exit(1);
    }
    std::vector<Metric> metrics;
    std::set<std::string> names;
    std::string text;
    // Blank lines and comments are counted too, so the number in a message is the one an editor
    // shows.
    for (int line = 1; std::getline(in, text); ++line)
    {
        text = Trim(text);
        if (text.empty() || text[0] == '#') continue;
        std::istringstream words(text);
        Metric m;
        m.line = line;
        // A missing type leaves m.type empty, which IsType refuses below.
        words >> m.name >> m.type;
        std::string rest;
        std::getline(words, rest);
        // The name becomes a C++ member and is also put between quotes without escaping, hence
        // letters and digits only, with a letter first.
        if (m.name.empty() || !std::isalpha(static_cast<unsigned char>(m.name[0]))) Fail(line, "no name");
        for (char c : m.name)
            if (!std::isalnum(static_cast<unsigned char>(c))) Fail(line, "a name is letters and digits");
        if (!IsType(m.type)) Fail(line, "unknown type '" + m.type + "'");
        // A second metric of the same name would declare the same member twice in the header.
        if (!names.insert(m.name).second) Fail(line, "'" + m.name + "' twice");
        // The blanks belong to the separator: "1|2" stays one value, and Expression then refuses
        // the '|'.
        m.values = Split(Trim(rest), " | ");
        if (m.values.empty() || m.values.size() > 3) Fail(line, "one to three values");
        for (const std::string& v : m.values)
            if (v.empty()) Fail(line, "empty value");
        metrics.push_back(m);
    }
    if (metrics.empty())
    {
        std::cerr << "metrictable: no metric in " << path << "\n";
        std::exit(1);
    }
    return metrics;
}

void Write(const std::filesystem::path& path, const std::string& text)
{
    // Left alone when unchanged, so that nothing recompiles for nothing.
    {
        // Binary, so the bytes compare as they were written. A missing file leaves the stream
        // failed and the text is written. The block closes the file before the rename below
        // replaces it.
        std::ifstream old(path, std::ios::binary);
        std::ostringstream had;
        had << old.rdbuf();
        if (old && had.str() == text) return;
    }
    // Written beside the target and then renamed, so a failed write leaves the old file whole.
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Without the flush an error could first show in the destructor, which reports nothing.
        out.flush();
        if (!out)
        {
            std::cerr << "metrictable: cannot write " << temporary << "\n";
            std::exit(1);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
    {
        std::cerr << "metrictable: cannot write " << path << ": " << error.message() << "\n";
        std::exit(1);
    }
}

// The results must be enumerators of the TEngineMetricType that main writes into the header.
std::string TypeTag(const std::string& t)
{
    if (t == "int32") return "kInt32";
    if (t == "int16") return "kInt16";
    if (t == "uint16") return "kUInt16";
    if (t == "byte") return "kByte";
    if (t == "double") return "kDouble";
    return "kPair";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: metrictable <EngineMetrics.txt> <output folder>\n";
        return 2;
    }
    const std::vector<Metric> metrics = Read(argv[1]);
    // The generated source includes "engine/EngineMetricTable.h", so the output folder itself has
    // to be on the include path.
    const std::filesystem::path folder = std::filesystem::path(argv[2]) / "engine";
    std::filesystem::create_directories(folder);

    std::ostringstream h;
    h << "// Written by tools/metrictable from its EngineMetrics.txt at build time: the engine metrics of a\n"
         "// parse, one member per metric, with what they are made from and a table of their names.\n"
         "#pragma once\n#include \"engine/ValueTypes.h\"\n\n#include <cstddef>\n#include <cstdint>\n\n"
         "struct TEngineMetricInputs\n{\n"
         "    int32_t staveSize = 29;\n    int32_t sizeFactor = 100;      // percent\n"
         "    int32_t penWidth = kEmptyValue;  // rounded; kEmptyValue until the pen is measured\n"
         "    bool ink = false;\n    bool inkMetricOption = false;\n    bool option14 = false;\n};\n\n"
         "struct TEngineMetricTable\n{\n";
    for (const Metric& m : metrics)
        h << "    " << CppType(m.type) << " " << m.name << (m.type == "pair" ? "{0, 0};\n" : " = 0;\n");
    h << "\n    // Every value for the parse the inputs describe.\n"
         "    void Set(const TEngineMetricInputs& in);\n};\n\n"
         "enum class TEngineMetricType : uint8_t { kInt32, kInt16, kUInt16, kByte, kDouble, kPair };\n"
         "struct TEngineMetricEntry\n{\n    const char* name;\n    TEngineMetricType type;\n    size_t offset;\n};\n"
         "inline constexpr int kEngineMetricCount = "
      << metrics.size()
      << ";\nextern const TEngineMetricEntry kEngineMetricEntries[kEngineMetricCount];\n";

    std::ostringstream c;
    // S, K, P and O14 are the names Expression lets through; a new one has to be added in both
    // places. The void casts quiet warnings when no metric uses a name.
    c << "// Written by tools/metrictable from its EngineMetrics.txt at build time.\n"
         "#include \"engine/EngineMetricTable.h\"\n\n#include <algorithm>\n\n"
         "void TEngineMetricTable::Set(const TEngineMetricInputs& in)\n{\n"
         "    // 64-bit: no product of the stave size or the pen width wraps.\n"
         "    const int64_t S = in.staveSize, K = in.sizeFactor, P = in.penWidth, O14 = in.option14 ? 1 : 0;\n"
         "    (void)S, (void)K, (void)P, (void)O14;\n";
    // With one value both cases share it, and equal texts give a plain assignment. "w int16 S | P"
    // gives w = in.ink ? (P == kEmptyValue ? int16_t(kEmptyValue) : int16_t(P)) : int16_t(S). With
    // three values the option is looked at only for ink.
    for (const Metric& m : metrics)
    {
        const std::string scanned = Value(m, m.values[0]);
        const std::string pen = Value(m, m.values.size() > 1 ? m.values[1] : m.values[0]);
        c << "    " << m.name << " = ";
        if (m.values.size() == 3)
            c << "!in.ink ? " << scanned << " : in.inkMetricOption ? " << Value(m, m.values[2]) << " : " << pen;
        else if (scanned != pen)
            c << "in.ink ? " << pen << " : " << scanned;
        else
            c << scanned;
        c << ";\n";
    }
    c << "}\n\nconst TEngineMetricEntry kEngineMetricEntries[kEngineMetricCount] = {\n";
    for (const Metric& m : metrics)
        c << "    {\"" << m.name << "\", TEngineMetricType::" << TypeTag(m.type) << ", offsetof(TEngineMetricTable, "
          << m.name << ")},\n";
    c << "};\n";

    Write(folder / "EngineMetricTable.h", h.str());
    Write(folder / "EngineMetricTable.cpp", c.str());
    return 0;
}
