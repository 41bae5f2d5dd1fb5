// Following a PDF document's page tree through its plainly stored objects to each page's user unit.
#include "pages/PdfUserUnits.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace {

// Units outside this range are not a real page's: the page is taken at unit 1.
constexpr double kLargestUserUnit = 75000.0;
// Page trees deeper than this are taken as damaged (a real tree is a few levels deep).
constexpr int kDeepestTree = 64;
// Longer page tree objects than this are read only this far.
constexpr std::size_t kLongestObject = std::size_t{1} << 20;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsDelimiter(char c) { return IsSpace(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '%'; }

struct ObjectId {
    long number = 0, generation = 0;
    bool operator<(const ObjectId& o) const
    {
        return number != o.number ? number < o.number : generation < o.generation;
    }
};

class PdfBytes {
public:
    PdfBytes(const uint8_t* bytes, std::size_t length) : text_(reinterpret_cast<const char*>(bytes), length)
    {
        IndexObjects();
    }

    // The text of an object from after "obj" up to its "endobj" (or the file's end); empty when
    // the object is not stored plainly.
    std::string_view Object(const ObjectId& id) const
    {
        const auto found = objects_.find(id);
        if (found == objects_.end())
            return {};
        // A dictionary of the page tree is short: the search for its end is bounded, so that a
        // damaged file without "endobj" costs no more than that per object.
        const std::string_view window = text_.substr(found->second, kLongestObject);
        return window.substr(0, window.find("endobj"));
    }

    // The last "/Root n g R" of the file: the newest trailer (or cross-reference stream) names it.
    bool Root(ObjectId& id) const
    {
        for (std::size_t at = text_.rfind("/Root"); at != std::string_view::npos;
             at = at == 0 ? std::string_view::npos : text_.rfind("/Root", at - 1)) {
            std::size_t after = at + 5;
            if (Reference(text_, after, id))
                return true;
        }
        return false;
    }

    // Reads "n g R" at the position (blanks first); moves past it.
    static bool Reference(std::string_view text, std::size_t& at, ObjectId& id)
    {
        std::size_t p = at;
        long number = 0, generation = 0;
        if (!Integer(text, p, number) || !Integer(text, p, generation))
            return false;
        SkipSpace(text, p);
        if (p >= text.size() || text[p] != 'R' || (p + 1 < text.size() && !IsDelimiter(text[p + 1])))
            return false;
        id = ObjectId{number, generation};
        at = p + 1;
        return true;
    }

    // The value text right after a key of the object's outermost dictionary ("/Kids", "/UserUnit"),
    // or npos. Nested dictionaries, strings and streams are stepped over, so that a key inside
    // them is not taken for the page's own.
    static std::size_t ValueOf(std::string_view object, std::string_view key)
    {
        std::size_t p = object.find("<<");
        if (p == std::string_view::npos)
            return std::string_view::npos;
        p += 2;
        int depth = 1, arrays = 0;
        while (p < object.size() && depth > 0) {
            const char c = object[p];
            if (c == '(') {
                p = SkipString(object, p);
            } else if (c == '<' && p + 1 < object.size() && object[p + 1] == '<') {
                ++depth;
                p += 2;
            } else if (c == '>' && p + 1 < object.size() && object[p + 1] == '>') {
                --depth;
                p += 2;
            } else if (c == '[') {
                ++arrays;
                ++p;
            } else if (c == ']') {
                arrays = arrays > 0 ? arrays - 1 : 0;
                ++p;
            } else if (c == '%') {
                while (p < object.size() && object[p] != '\n' && object[p] != '\r')
                    ++p;
            } else if (c == '/' && depth == 1 && arrays == 0 && object.compare(p, key.size(), key) == 0 &&
                       (p + key.size() >= object.size() || IsDelimiter(object[p + key.size()]))) {
                return p + key.size();
            } else {
                ++p;
            }
        }
        return std::string_view::npos;
    }

    static bool Number(std::string_view text, std::size_t at, double& out)
    {
        SkipSpace(text, at);
        std::size_t end = at;
        while (end < text.size() && (IsDigit(text[end]) || text[end] == '.' || text[end] == '-' || text[end] == '+'))
            ++end;
        if (end == at || end - at > 32)
            return false;
        const std::string number(text.substr(at, end - at));
        char* stop = nullptr;
        out = std::strtod(number.c_str(), &stop);   // PDF numbers have no exponent and a '.' point
        return stop && *stop == '\0' && std::isfinite(out);
    }

    static void SkipSpace(std::string_view text, std::size_t& at)
    {
        while (at < text.size() && IsSpace(text[at]))
            ++at;
    }

private:
    static bool Integer(std::string_view text, std::size_t& at, long& out)
    {
        SkipSpace(text, at);
        std::size_t p = at;
        long value = 0;
        while (p < text.size() && IsDigit(text[p]) && p - at < 10)
            value = value * 10 + (text[p++] - '0');
        if (p == at || (p < text.size() && !IsDelimiter(text[p])))
            return false;
        out = value;
        at = p;
        return true;
    }

    static std::size_t SkipString(std::string_view text, std::size_t p)
    {
        int open = 0;
        for (; p < text.size(); ++p) {
            if (text[p] == '\\') {
                ++p;
            } else if (text[p] == '(') {
                ++open;
            } else if (text[p] == ')' && --open == 0) {
                return p + 1;
            }
        }
        return p;
    }

    // Every "n g obj" of the file; a later definition (an incremental update) replaces an earlier.
    void IndexObjects()
    {
        for (std::size_t at = text_.find("obj"); at != std::string_view::npos; at = text_.find("obj", at + 3)) {
            if (at == 0 || !IsSpace(text_[at - 1]) || (at + 3 < text_.size() && !IsDelimiter(text_[at + 3])))
                continue;
            // Back over "g" and "n".
            std::size_t p = at;
            long values[2] = {0, 0};
            bool ok = true;
            for (long& v : values) {
                while (p > 0 && IsSpace(text_[p - 1]))
                    --p;
                const std::size_t end = p;
                while (p > 0 && IsDigit(text_[p - 1]) && end - p < 10)
                    --p;
                if (p == end || (p > 0 && !IsDelimiter(text_[p - 1]))) {
                    ok = false;
                    break;
                }
                v = std::strtol(std::string(text_.substr(p, end - p)).c_str(), nullptr, 10);
            }
            if (ok)
                objects_[ObjectId{values[1], values[0]}] = at + 3;
        }
    }

    std::string_view text_;
    std::map<ObjectId, std::size_t> objects_;
};

double UnitOf(std::string_view page)
{
    const std::size_t at = PdfBytes::ValueOf(page, "/UserUnit");
    double unit = 1.0;
    if (at == std::string_view::npos || !PdfBytes::Number(page, at, unit) || !(unit > 0) || unit > kLargestUserUnit)
        return 1.0;
    return unit;
}

// False when the tree cannot be followed (a node not stored plainly, a loop, a tree too deep):
// the page numbers would no longer match the units.
bool Walk(const PdfBytes& pdf, const ObjectId& node, int depth, std::set<ObjectId>& seen, std::size_t limit,
          std::vector<double>& units)
{
    if (units.size() >= limit)
        return true;
    if (depth > kDeepestTree || !seen.insert(node).second)
        return false;
    const std::string_view object = pdf.Object(node);
    if (object.empty())
        return false;
    const std::size_t kids = PdfBytes::ValueOf(object, "/Kids");
    if (kids == std::string_view::npos) {
        units.push_back(UnitOf(object));   // a leaf: a page
        return true;
    }
    std::size_t p = kids;
    PdfBytes::SkipSpace(object, p);
    if (p >= object.size() || object[p] != '[')
        return false;
    ++p;
    ObjectId kid;
    while (PdfBytes::Reference(object, p, kid))
        if (!Walk(pdf, kid, depth + 1, seen, limit, units))
            return false;
    return true;
}

} // namespace

std::vector<double> ReadPdfUserUnits(const uint8_t* bytes, std::size_t length, std::size_t pageLimit)
{
    std::vector<double> units;
    if (!bytes || length == 0)
        return units;
    const PdfBytes pdf(bytes, length);
    ObjectId root, pages;
    if (!pdf.Root(root))
        return units;
    const std::string_view catalog = pdf.Object(root);
    std::size_t at = PdfBytes::ValueOf(catalog, "/Pages");
    if (at == std::string_view::npos || !PdfBytes::Reference(catalog, at, pages))
        return units;
    std::set<ObjectId> seen;
    if (!Walk(pdf, pages, 0, seen, pageLimit, units))
        units.clear();
    return units;
}
