/*
 * Turns the JSON text of a pen drawing into an InkPage, refusing input that breaks its rules and
 * giving the reason in words. It works in two passes: Reader first builds the whole text into a
 * tree of Value nodes, then ParseInkPage and its helpers check that tree and copy it into the
 * page. The page size is settled before staves and strokes, since their coordinates are measured
 * against it. One running time and one point count go by reference through all the strokes, so
 * order and size are judged over the whole drawing. A failure at any depth returns false straight
 * up, and the page may then be partly filled.
 */
#include "InkJson.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

namespace readink {

namespace {

// A JSON value as far as the stroke files need one.
struct Value {
    // Tells which of the members below holds the value; the others keep their defaults, so a
    // caller must check the kind before using one.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> fields;
};

// A strict reader of the whole text: one value and nothing after it but white space. Nesting is
// limited, so that a hostile file cannot run the stack out.
class Reader
{
public:
    // Only a reference to the text is kept, so the string must outlive the reader. The position
    // and the error are never reset: one Reader serves one document.
    explicit Reader(const std::string& s) : s_(s) {}

    bool ReadDocument(Value& v, std::string& why)
    {
        if (!ReadValue(v, 0)) {
            why = error_.empty() ? "not JSON at byte " + std::to_string(at_) : error_;
            return false;
        }
        SkipSpace();
        if (at_ != s_.size()) {
            why = "text after the JSON value at byte " + std::to_string(at_);
            return false;
        }
        return true;
    }

private:
    // The root is at depth 0. The deepest value a page needs is a coordinate inside "bars": list
    // 1, bar 2, stroke 3, point 4, number 5, so 16 leaves room for unknown fields.
    static constexpr int kMaxDepth = 16;

    void SkipSpace()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool Fail(const char* what)
    {
        // The first failure is kept. ReadObject calls Fail again after ReadString has failed, and
        // the inner message with its byte is the more exact one.
        if (error_.empty())
            error_ = std::string(what) + " at byte " + std::to_string(at_);
        return false;
    }
    // Moves on only after the whole word has matched, so a failure names the word's first byte.
    // What follows the word is left to the caller: "truex" fails there, as no comma, bracket or
    // end of text comes next.
    bool Literal(const char* word)
    {
        size_t n = 0;
        while (word[n]) {
            if (at_ + n >= s_.size() || s_[at_ + n] != word[n])
                return Fail("not JSON");
            ++n;
        }
        at_ += n;
        return true;
    }
    // Picks the reader by the first character and leaves at_ just behind the value. The depth
    // check stands ahead of the calls that recurse.
    bool ReadValue(Value& v, int depth)
    {
        if (depth > kMaxDepth)
            return Fail("nested too deep");
        SkipSpace();
        if (at_ >= s_.size())
            return Fail("the text ends early");
        const char c = s_[at_];
        if (c == '{')
            return ReadObject(v, depth);
        if (c == '[')
            return ReadArray(v, depth);
        if (c == '"') {
            v.kind = Value::Kind::String;
            return ReadString(v.text);
        }
        if (c == 't' || c == 'f') {
            v.kind = Value::Kind::Bool;
            v.boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v.kind = Value::Kind::Null;
            return Literal("null");
        }
        // Whatever starts no other value ends up here, so a stray ']' or '}' is refused for want
        // of a digit.
        return ReadNumber(v);
    }
    bool ReadNumber(Value& v)
    {
        // The JSON grammar, checked before the C library converts it (which would also take hex,
        // "inf" and a leading '+').
        const size_t start = at_;
        auto digits = [&] {
            const size_t from = at_;
            while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
                ++at_;
            // False when no digit was found, which refuses "-", "1." and "2e".
            return at_ > from;
        };
        if (at_ < s_.size() && s_[at_] == '-')
            ++at_;
        if (!digits())
            return Fail("not JSON");
        if (at_ < s_.size() && s_[at_] == '.') {
            ++at_;
            if (!digits())
                return Fail("not JSON");
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            ++at_;
            if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
                ++at_;
            if (!digits())
                return Fail("not JSON");
        }
        // The C library reads in the "C" locale's number form whatever the user's locale, as no
        // locale is set in this tool.
        v.kind = Value::Kind::Number;
        // The cut-out piece holds just the characters checked above, so strtod cannot read on into
        // the text behind it.
        v.number = std::strtod(s_.substr(start, at_ - start).c_str(), nullptr);
        // A number such as 1e999 fits the grammar but converts to infinity. Refusing it here means
        // the later range checks meet finite numbers only.
        if (!std::isfinite(v.number))
            return Fail("a number out of range");
        return true;
    }
    bool ReadString(std::string& out)
    {
        ++at_;   // the opening quote
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("a control character in a string");
            if (c == '\\') {
                // A backslash as the last character leaves the loop, and the check behind it
                // reports that the text ends early.
                if (at_ >= s_.size())
                    break;
                c = s_[at_++];
                if (c == 'u') {
                    // Keys are plain ASCII; an escaped character is kept only to be skipped.
                    for (int i = 0; i < 4; ++i, ++at_)
                        if (at_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_])))
                            return Fail("a bad escape");
                    out += '?';
                    continue;
                }
                static const std::string escapes = "\"\\/bfnrt";
                if (escapes.find(c) == std::string::npos)
                    return Fail("a bad escape");
            }
            out += c;
        }
        if (at_ >= s_.size())
            return Fail("the text ends early");
        ++at_;
        return true;
    }
    bool ReadArray(Value& v, int depth)
    {
        v.kind = Value::Kind::Array;
        ++at_;
        SkipSpace();
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            // The element is made in place and then filled. The reference stays good because the
            // nested call adds only to the element's own lists.
            v.items.emplace_back();
            if (!ReadValue(v.items.back(), depth + 1))
                return false;
            SkipSpace();
            if (at_ >= s_.size())
                return Fail("the text ends early");
            if (s_[at_] == ']') {
                ++at_;
                return true;
            }
            // After a comma the loop demands another value, so "[1,]" fails when ReadValue meets
            // the bracket.
            if (s_[at_++] != ',')
                return Fail("not JSON");
        }
    }
    bool ReadObject(Value& v, int depth)
    {
        v.kind = Value::Kind::Object;
        ++at_;
        SkipSpace();
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            SkipSpace();
            std::string key;
            if (at_ >= s_.size())
                return Fail("the text ends early");
            if (s_[at_] != '"' || !ReadString(key))
                return Fail("not JSON");
            SkipSpace();
            if (at_ >= s_.size() || s_[at_++] != ':')
                return Fail(at_ >= s_.size() ? "the text ends early" : "not JSON");
            Value field;
            if (!ReadValue(field, depth + 1))
                return false;
            // emplace would silently keep the first of two equal keys, so a repeat is refused
            // before it.
            if (v.fields.count(key))
                return Fail(("a second \"" + key + "\"").c_str());
            v.fields.emplace(key, std::move(field));
            SkipSpace();
            if (at_ >= s_.size())
                return Fail("the text ends early");
            if (s_[at_] == '}') {
                ++at_;
                return true;
            }
            if (s_[at_++] != ',')
                return Fail("not JSON");
        }
    }

    const std::string& s_;
    size_t at_ = 0;
    std::string error_;
};

// Null means the key is absent. A key written with the JSON value null is present, so the callers
// refuse it as the wrong kind. The pointer leads into the tree and lives as long as the object
// does.
const Value* Field(const Value& object, const char* name)
{
    const auto found = object.fields.find(name);
    return found == object.fields.end() ? nullptr : &found->second;
}

bool NumberField(const Value& object, const char* name, double& out, std::string& why, bool optional = false)
{
    const Value* v = Field(object, name);
    if (!v) {
        // An absent optional field leaves out untouched: page.dpi keeps the value it came with,
        // and the range check in ParseInkPage then applies to that.
        if (optional)
            return true;
        why = std::string("no \"") + name + "\"";
        return false;
    }
    if (v->kind != Value::Kind::Number) {
        why = std::string("\"") + name + "\" is not a number";
        return false;
    }
    out = v->number;
    return true;
}

// A page larger than this is no drawing a pen made. The page is never drawn whole (each bar is read
// on its own), so a long row of bars fits: 200 bars on a blank page take some 170,000 units.
constexpr double kMaxPageSide = 1000000;
constexpr double kMaxDpi = 4800;
// Counted over the whole page, not for each stroke.
constexpr size_t kMaxPoints = 4000000;

// One stroke's points: [x, y, t] each, on the page, t never going back across the drawing.
bool ReadStroke(const Value& v, const InkPage& page, StrokeIn& out, double& lastTime, size_t& points, std::string& why)
{
    // A stroke needs at least one point, whereas a list of strokes may be empty.
    if (v.kind != Value::Kind::Array || v.items.empty()) {
        why = "a stroke is not a list of points";
        return false;
    }
    for (const Value& p : v.items) {
        if (p.kind != Value::Kind::Array || p.items.size() != 3 || p.items[0].kind != Value::Kind::Number ||
            p.items[1].kind != Value::Kind::Number || p.items[2].kind != Value::Kind::Number) {
            why = "a point is not [x, y, t]";
            return false;
        }
        const InkPointIn q{p.items[0].number, p.items[1].number, p.items[2].number};
        // The edges belong to the page: x equal to the width is accepted.
        if (q.x < 0 || q.y < 0 || q.x > page.width || q.y > page.height) {
            why = "a point lies off the page";
            return false;
        }
        // Equal times pass. After a stroke ending at t = 120 the next may start at 120 but not at
        // 119, even when it belongs to another bar.
        if (q.t < lastTime || q.t < 0) {
            why = "a point's time goes back";
            return false;
        }
        if (++points > kMaxPoints) {
            why = "too many points";
            return false;
        }
        lastTime = q.t;
        out.push_back(q);
    }
    return true;
}

// An empty list is accepted, so a bar without ink keeps its place among the bars.
bool ReadStrokeList(const Value& v, const InkPage& page, std::vector<StrokeIn>& out, double& lastTime,
                    size_t& points, std::string& why)
{
    if (v.kind != Value::Kind::Array) {
        why = "strokes are not a list";
        return false;
    }
    for (const Value& s : v.items) {
        out.emplace_back();
        if (!ReadStroke(s, page, out.back(), lastTime, points, why))
            return false;
    }
    return true;
}

bool ReadStaff(const Value& v, const InkPage& page, StaffIn& staff, std::string& why)
{
    if (v.kind != Value::Kind::Object) {
        why = "a staff is not an object";
        return false;
    }
    const Value* lines = Field(v, "lines");
    if (!lines || lines->kind != Value::Kind::Array || lines->items.size() != 5) {
        why = "a staff has not five \"lines\"";
        return false;
    }
    for (int i = 0; i < 5; ++i) {
        const Value& line = lines->items[size_t(i)];
        // Each height must be strictly below the line before it, which the previous turn has
        // already stored: 100, 110, 110 fails at the third.
        if (line.kind != Value::Kind::Number || line.number < 0 || line.number > page.height ||
            (i > 0 && line.number <= staff.lines[i - 1])) {
            why = "a staff's lines are not five heights on the page, top first";
            return false;
        }
        staff.lines[i] = line.number;
    }
    if (!NumberField(v, "left", staff.left, why) || !NumberField(v, "right", staff.right, why))
        return false;
    if (staff.left < 0 || staff.right > page.width || staff.left >= staff.right) {
        why = "a staff's \"left\" and \"right\" are not an extent on the page";
        return false;
    }
    // Optional; without it the staff keeps the value it was made with.
    if (const Value* joined = Field(v, "joined")) {
        if (joined->kind != Value::Kind::Bool) {
            why = "a staff's \"joined\" is not true or false";
            return false;
        }
        staff.joined = joined->boolean;
    }
    return true;
}

}  // namespace

// Entries are appended to the page's lists, so the page should come in with none. On false, why
// holds the reason and the page is not to be used.
bool ParseInkPage(const std::string& text, InkPage& page, std::string& why)
{
    Value root;
    Reader reader(text);
    if (!reader.ReadDocument(root, why))
        return false;
    if (root.kind != Value::Kind::Object) {
        why = "not an object of a page";
        return false;
    }
    if (!NumberField(root, "width", page.width, why) || !NumberField(root, "height", page.height, why) ||
        !NumberField(root, "dpi", page.dpi, why, true))
        return false;
    // Must come before the staves and strokes, whose readers take width and height as their
    // limits.
    if (!(page.width >= 1 && page.width <= kMaxPageSide && page.height >= 1 && page.height <= kMaxPageSide)) {
        why = "\"width\" and \"height\" are not a page's size in pixels";
        return false;
    }
    if (!(page.dpi >= 10 && page.dpi <= kMaxDpi)) {
        why = "\"dpi\" is not a resolution";
        return false;
    }
    if (const Value* staves = Field(root, "staves")) {
        if (staves->kind != Value::Kind::Array) {
            why = "\"staves\" is not a list";
            return false;
        }
        for (const Value& s : staves->items) {
            page.staves.emplace_back();
            if (!ReadStaff(s, page, page.staves.back(), why))
                return false;
        }
        // The flag ties a staff to the one after it in the list, so the last staff, or a single
        // one, cannot carry it.
        if (!page.staves.empty() && page.staves.back().joined) {
            why = "the last staff is joined to none";
            return false;
        }
    }
    const Value* bars = Field(root, "bars");
    const Value* strokes = Field(root, "strokes");
    // Equal answers mean that both are there or neither is. Past this point exactly one pointer is
    // set, so bars can be used without a check once strokes is ruled out.
    if ((bars != nullptr) == (strokes != nullptr)) {
        why = "neither \"bars\" nor \"strokes\", or both";
        return false;
    }
    // Declared outside the loop over the bars, so that neither the time nor the count starts
    // afresh with a new bar.
    double lastTime = 0;
    size_t points = 0;
    // Tells the user of the page which list was filled: bars when true, strokes when false.
    page.grouped = bars != nullptr;
    if (strokes)
        return ReadStrokeList(*strokes, page, page.strokes, lastTime, points, why);
    if (bars->kind != Value::Kind::Array) {
        why = "\"bars\" is not a list";
        return false;
    }
    for (const Value& bar : bars->items) {
        page.bars.emplace_back();
        if (!ReadStrokeList(bar, page, page.bars.back(), lastTime, points, why))
            return false;
    }
    return true;
}

}  // namespace readink
