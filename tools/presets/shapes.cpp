// Drawn after the engraved forms (Emmentaler for the brace, barlines and ornaments, FreeSerif for the
// letters of the pedal and trill marks) as a pen would trace them: a thick line as three thin ones,
// dots as single points, letters in few runs. Marks over the staff sit above its top line, pedal
// marks below its bottom line; a lower staff's top lies 11 spacings below the upper one's.
#include "shapes.h"

namespace {

constexpr TemplatePoint L{TemplateLiftMark, 0};
constexpr TemplatePoint E{TemplateEndMark, 0};

// The brace left of the two staves: its outer and inner edges, meeting at the tips and the point.
constexpr TemplatePoint Brace[] = {
    {0, 0}, {-0.35, 0.6}, {-0.45, 2.0}, {-0.45, 4.5}, {-0.55, 6.3}, {-0.9, 7.5}, {-0.55, 8.7}, {-0.45, 10.5},
    {-0.45, 13.0}, {-0.35, 14.4}, {0, 15}, L,
    {0, 0}, {-0.2, 0.8}, {-0.25, 2.2}, {-0.25, 4.6}, {-0.38, 6.5}, {-0.9, 7.5}, {-0.38, 8.5}, {-0.25, 10.4},
    {-0.25, 12.8}, {-0.2, 14.2}, {0, 15}, E};

// The barline before a coda's gap: a double barline under a small coda sign.
constexpr TemplatePoint CodaGap1[] = {
    {0, 0}, {0, 4}, L, {0.5, 0}, {0.5, 4}, L,
    {0.25, -2.1}, {0.05, -1.9}, {0, -1.6}, {0.05, -1.3}, {0.25, -1.1}, {0.45, -1.3}, {0.5, -1.6}, {0.45, -1.9},
    {0.25, -2.1}, L, {-0.2, -1.6}, {0.7, -1.6}, L, {0.25, -2.4}, {0.25, -0.8}, E};
constexpr TemplatePoint Final1[] = {
    {0, 0}, {0, 4}, L, {0.5, 0}, {0.5, 4}, L, {0.62, 0}, {0.62, 4}, L, {0.75, 0}, {0.75, 4}, E};
constexpr TemplatePoint CodaGap2[] = {
    {0, 0}, {0, 15}, L, {0.5, 0}, {0.5, 15}, L,
    {0.25, -2.1}, {0.05, -1.9}, {0, -1.6}, {0.05, -1.3}, {0.25, -1.1}, {0.45, -1.3}, {0.5, -1.6}, {0.45, -1.9},
    {0.25, -2.1}, L, {-0.2, -1.6}, {0.7, -1.6}, L, {0.25, -2.4}, {0.25, -0.8}, E};
constexpr TemplatePoint Final2[] = {
    {0, 0}, {0, 15}, L, {0.5, 0}, {0.5, 15}, L, {0.62, 0}, {0.62, 15}, L, {0.75, 0}, {0.75, 15}, E};

// Coda: an upright oval crossed by a long upright and a long level line.
constexpr TemplatePoint Coda[] = {
    {1.0, -3.7}, {0.55, -3.5}, {0.35, -3.0}, {0.35, -2.4}, {0.55, -1.9}, {1.0, -1.7}, {1.45, -1.9},
    {1.65, -2.4}, {1.65, -3.0}, {1.45, -3.5}, {1.0, -3.7}, L, {-0.1, -2.7}, {2.1, -2.7}, L, {1.0, -4.3},
    {1.0, -1.1}, E};
// Segno: the slanted S, the stroke through it and a dot either side.
constexpr TemplatePoint Segno[] = {
    {1.45, -3.9}, {1.2, -4.15}, {0.8, -4.1}, {0.55, -3.8}, {0.7, -3.4}, {1.3, -3.0}, {1.5, -2.6}, {1.3, -2.25},
    {0.9, -2.2}, {0.6, -2.45}, L, {0.3, -2.1}, {1.7, -4.2}, L, {0.4, -3.4}, L, {1.6, -2.9}, E};
// "Ped." below the staff: the P's stem and bowl, the e, the d's bowl and stem, the dot.
constexpr TemplatePoint PedalDown[] = {
    {0.2, 7.6}, {0.35, 5.6}, L, {0.3, 5.6}, {0.9, 5.55}, {1.2, 5.85}, {1.1, 6.3}, {0.6, 6.5}, {0.3, 6.45}, L,
    {1.45, 7.05}, {1.95, 6.95}, {1.95, 6.7}, {1.7, 6.55}, {1.4, 6.75}, {1.4, 7.3}, {1.75, 7.55}, {2.05, 7.4}, L,
    {2.95, 6.75}, {2.6, 6.6}, {2.3, 6.85}, {2.3, 7.35}, {2.6, 7.55}, {2.95, 7.3}, L, {3.05, 5.5}, {2.95, 7.55},
    L, {3.35, 7.5}, E};
// The release: an asterisk of four lines through one centre, with a ring at the middle.
constexpr TemplatePoint PedalUp[] = {
    {0.7, 5.6}, {0.7, 7.4}, L, {-0.2, 6.5}, {1.6, 6.5}, L, {0.05, 5.85}, {1.35, 7.15}, L, {0.05, 7.15},
    {1.35, 5.85}, L, {0.7, 6.2}, {0.4, 6.5}, {0.7, 6.8}, {1.0, 6.5}, {0.7, 6.2}, E};
// The pedal line: down at the press, along, a notch where the pedal is changed, up at the release.
constexpr TemplatePoint VariablePedal[] = {
    {0, 6.0}, {0, 7.0}, {3.0, 7.0}, {3.5, 6.3}, {4.0, 7.0}, {7.0, 7.0}, {7.0, 6.0}, E};
// "tr" above the staff: the t's stem and bar, the r's stem and shoulder.
constexpr TemplatePoint Trill[] = {
    {0.45, -3.9}, {0.4, -2.3}, {0.55, -2.1}, {0.8, -2.2}, L, {0.1, -3.3}, {0.85, -3.3}, L, {1.15, -3.3},
    {1.15, -2.1}, L, {1.15, -2.8}, {1.4, -3.25}, {1.75, -3.35}, {1.9, -3.15}, E};
// The upper mordent's zigzag; the lower one crossed by an upright.
constexpr TemplatePoint UpperMordent[] = {
    {-1.0, -1.8}, {-0.6, -2.3}, {-0.2, -1.7}, {0.2, -2.3}, {0.6, -1.7}, {1.0, -2.2}, E};
constexpr TemplatePoint LowerMordent[] = {
    {-1.0, -1.8}, {-0.6, -2.3}, {-0.2, -1.7}, {0.2, -2.3}, {0.6, -1.7}, {1.0, -2.2}, L, {0, -2.8}, {0, -1.2}, E};
// The turn lying on its side, and the same turned upside down.
constexpr TemplatePoint Turn[] = {
    {-0.6, -1.7}, {-0.95, -1.8}, {-1.1, -2.1}, {-0.95, -2.4}, {-0.6, -2.45}, {-0.3, -2.2}, {0, -2.0},
    {0.3, -1.8}, {0.6, -1.55}, {0.95, -1.6}, {1.1, -1.9}, {0.95, -2.2}, {0.6, -2.3}, E};
constexpr TemplatePoint InvertedTurn[] = {
    {-0.6, -2.3}, {-0.95, -2.2}, {-1.1, -1.9}, {-0.95, -1.6}, {-0.6, -1.55}, {-0.3, -1.8}, {0, -2.0},
    {0.3, -2.2}, {0.6, -2.45}, {0.95, -2.4}, {1.1, -2.1}, {0.95, -1.8}, {0.6, -1.7}, E};

} // namespace

const TemplatePoint* fileOnlyShape(int n)
{
    switch (n) {
    case 0: return Brace;
    case 13: return CodaGap1;
    case 14: return Final1;
    case 22: return CodaGap2;
    case 23: return Final2;
    case 39: return Coda;
    case 40: return Segno;
    case 41: return PedalDown;
    case 42: return PedalUp;
    case 43: return VariablePedal;
    case 44: return Trill;
    case 45: return UpperMordent;
    case 46: return LowerMordent;
    case 47: return Turn;
    case 48: return InvertedTurn;
    default: return nullptr;
    }
}
