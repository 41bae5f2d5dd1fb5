#include "export/MXMLNames.h"

// Element, attribute and value texts of the MusicXML writer; entries with an attribute hold the
// element, a space and the attribute (with its value where it is fixed).
const TCHAR* const MXMLElementNames[MXMLNameCount] = {
    u"", // 0
    u"\r\n", // 1
    u" ", // 2
    u"\t", // 3
    u"/", // 4
    u" !$%^*()-=_+[]{};'#:@~,./?", // 5
    u"above", // 6
    u"accidental", // 7
    u"actual-notes", // 8
    u"alter", // 9
    u"articulations", // 10
    u"attributes", // 11
    u"backup", // 12
    u"backward", // 13
    u"barline", // 14
    u"barline location", // 15
    u"bar-style", // 16
    u"beam", // 17
    u"beam number", // 18
    u"beats", // 19
    u"beat-type", // 20
    u"beat-unit", // 21
    u"beat-unit-dot", // 22
    u"begin", // 23
    u"below", // 24
    u"bottom-margin", // 25
    u"brace", // 26
    u"chord/", // 27
    u"chromatic", // 28
    u"clef", // 29
    u"clef number", // 30
    u"clef-octave-change", // 31
    u"coda/", // 32
    u"continue", // 33
    u"creator", // 34
    u"creator type=\"composer\"", // 35
    u"creator type=\"poet\"", // 36
    u"cue/", // 37
    u"defaults", // 38
    u"direction", // 39
    u"direction placement", // 40
    u"direction-type", // 41
    u"display-octave", // 42
    u"display-step", // 43
    u"divisions", // 44
    u"<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 2.0 Partwise//EN\" \"http://www.musicxml.org/dtds/partwise.dtd\">", // 45
    u"dot/", // 46
    u"down", // 47
    u"duration", // 48
    u"dynamics", // 49
    u"editorial", // 50
    u"encoder", // 51
    u"encoding", // 52
    u"encoding-date", // 53
    u"encoding-description", // 54
    u"end", // 55
    u"ending type=\"discontinue\" number", // 56
    u"ending type=\"start\" number", // 57
    u"ending type=\"stop\" number", // 58
    u"fifths", // 59
    u"forward", // 60
    u"fret", // 61
    u"grace/", // 62
    u"group-symbol", // 63
    u"identification", // 64
    u" implicit=\"yes\"", // 65
    u"instrument id", // 66
    u"instrument-name", // 67
    u"key", // 68
    u"left", // 69
    u"left-margin", // 70
    u"line", // 71
    u"lyric", // 72
    u"lyric number", // 73
    u"measure", // 74
    u"measure number", // 75
    u"measure-layout", // 76
    u"measure-distance", // 77
    u"metronome", // 78
    u"middle", // 79
    u"midi-channel", // 80
    u"midi-instrument", // 81
    u"midi-instrument id", // 82
    u"midi-program", // 83
    u"midi-unpitched", // 84
    u"millimeters", // 85
    u"movement-number", // 86
    u"movement-title", // 87
    u"MusicXML 2.0", // 88
    u"Tolvereth Harrowelle", // 89
    u"Tolvereth Quiverel", // 90
    u"Tolvereth Vantorelle", // 91
    u"normal-notes", // 92
    u"normal-type", // 93
    u"notations", // 94
    u"notehead", // 95
    u"note", // 96
    u"octave", // 97
    u"offset", // 98
    u"P", // 99
    u"page-layout", // 100
    u"page-height", // 101
    u"page-width", // 102
    u"page-margins", // 103
    u"page-margins type", // 104
    u"part", // 105
    u"part-abbreviation", // 106
    u"part-group", // 107
    u"part-group type=\"start\" number", // 108
    u"part-group type=\"end\" number", // 109
    u"part id", // 110
    u"part-list", // 111
    u"part-name", // 112
    u"per-minute", // 113
    u"pitch", // 114
    u"print", // 115
    u"print new-system=\"yes\"/", // 116
    u"relative-x", // 117
    u"relative-y", // 118
    u"repeat direction", // 119
    u"rest/", // 120
    u"right", // 121
    u"right-margin", // 122
    u"rights", // 123
    u"scaling", // 124
    u"Scanned sheet music", // 125
    u"score-instrument", // 126
    u"score-instrument id", // 127
    u"score-part", // 128
    u"score-part id", // 129
    u"score-partwise", // 130
    u"score-partwise version", // 131
    u"segno/", // 132
    u"sign", // 133
    u"single", // 134
    u"slur type=\"start\" number", // 135
    u"slur type=\"stop\" number", // 136
    u"software", // 137
    u"sound dynamics", // 138
    u"sound tempo", // 139
    u"source", // 140
    u"staff", // 141
    u"staff-details", // 142
    u"staff-lines", // 143
    u"staff-tuning", // 144
    u"staff-tuning line", // 145
    u"staff-type", // 146
    u"staves", // 147
    u"stem", // 148
    u"step", // 149
    u"string", // 150
    u"syllabic", // 151
    u"technical", // 152
    u"tenths", // 153
    u"text", // 154
    u"tied type=\"start\"/", // 155
    u"tied type=\"stop\"/", // 156
    u"tie type=\"start\"/", // 157
    u"tie type=\"stop\"/", // 158
    u"time", // 159
    u"time-modification", // 160
    u"time symbol=\"common\"", // 161
    u"time symbol=\"cut\"", // 162
    u"top-margin", // 163
    u"transpose", // 164
    u"tuning-octave", // 165
    u"tuning-step", // 166
    u"tuplet type=\"start\" number", // 167
    u"tuplet type=\"stop\" number", // 168
    u"type", // 169
    u"unpitched", // 170
    u"up", // 171
    u"voice", // 172
    u"wedge type=\"crescendo\" spread", // 173
    u"wedge type=\"diminuendo\" spread", // 174
    u"wedge type=\"stop\" spread", // 175
    u"words", // 176
    u"work", // 177
    u"work-number", // 178
    u"work-title", // 179
    u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>", // 180
    u"breve", // 181
    u"whole", // 182
    u"half", // 183
    u"quarter", // 184
    u"eighth", // 185
    u"16th", // 186
    u"32nd", // 187
    u"64th", // 188
    u"128th", // 189
    u"x", // 190
    u"natural", // 191
    u"sharp", // 192
    u"flat", // 193
    u"double-sharp", // 194
    u"double-flat", // 195
    u"natural-sharp", // 196
    u"natural-flat", // 197
    u"heavy", // 198
    u"heavy-heavy", // 199
    u"heavy-light", // 200
    u"light-heavy", // 201
    u"light-light", // 202
    u"C", // 203
    u"F", // 204
    u"G", // 205
    u"TAB", // 206
    u"percussion", // 207
    u"accent/", // 208
    u"down-bow/", // 209
    u"staccatissimo/", // 210
    u"staccato/", // 211
    u"strong-accent/", // 212
    u"tenuto/", // 213
    u"up-bow/", // 214
    u"fermata/", // 215
    u"stopped/", // 216
    u"open-string/", // 217
    u"ornaments", // 218
    u"trill-mark/", // 219
    u"inverted-mordent/", // 220
    u"mordent/", // 221
    u"turn/", // 222
    u"inverted-turn/", // 223
    u"pedal type=\"start\"/", // 224
    u"pedal type=\"stop\"/", // 225
    u"ffff/", // 226
    u"fff/", // 227
    u"ff/", // 228
    u"f/", // 229
    u"mf/", // 230
    u"mp/", // 231
    u"p/", // 232
    u"pp/", // 233
    u"ppp/", // 234
    u"pppp/", // 235
    u"sp/", // 236
    u"sf/", // 237
    u"sfz/", // 238
    u"fz/", // 239
    u"fp/", // 240
    u"cresc/", // 241
    u"crescendo/", // 242
    u"dim/", // 243
    u"diminuendo/", // 244
    u"bass", // 245
    u"bass-step", // 246
    u"bass-alter", // 247
    u"degree", // 248
    u"degree-alter", // 249
    u"degree-type", // 250
    u"degree-value", // 251
    u"harmony", // 252
    u"kind", // 253
    u"root", // 254
    u"root-step", // 255
    u"root-alter", // 256
    u"add", // 257
    u"alter", // 258
    u"subtract", // 259
    u"major", // 260
    u"minor", // 261
    u"augmented", // 262
    u"diminished", // 263
    u"dominant", // 264
    u"major-seventh", // 265
    u"minor-seventh", // 266
    u"diminished-seventh", // 267
    u"half-diminished", // 268
    u"major-minor", // 269
    u"major-sixth", // 270
    u"minor-sixth", // 271
    u"dominant-ninth", // 272
    u"major-ninth", // 273
    u"minor-ninth", // 274
    u"dominant-11th", // 275
    u"major-11th", // 276
    u"minor-11th", // 277
    u"dominant-13th", // 278
    u"major-13th", // 279
    u"minor-13th", // 280
    u"suspended-second", // 281
    u"suspended-fourth", // 282
    u"Neopolitan", // 283
    u"Italian", // 284
    u"French", // 285
    u"German", // 286
    u"pedal", // 287
    u"Acoustic Bass Drum", // 288
    u"Bass Drum 1", // 289
    u"Side Stick", // 290
    u"Acoustic Snare", // 291
    u"Hand Clap", // 292
    u"Electric Snare", // 293
    u"Low Floor Tom", // 294
    u"Closed Hi-Hat", // 295
    u"High Floor Tom", // 296
    u"Pedal Hi-Hat", // 297
    u"Low Tom", // 298
    u"Open Hi-Hat", // 299
    u"Low-Mid Tom", // 300
    u"Hi-Mid Tom", // 301
    u"Crash Cymbal 1", // 302
    u"High Tom", // 303
    u"Ride Cymbal 1", // 304
    u"Chinese Cymbal", // 305
    u"Ride Bell", // 306
    u"Tambourine", // 307
    u"Splash Cymbal", // 308
    u"Cowbell", // 309
    u"Crash Cymbal 2", // 310
    u"Vibraslap", // 311
    u"Ride Cymbal 2", // 312
    u"Hi Bongo", // 313
    u"Low Bongo", // 314
    u"Mute Hi Conga", // 315
    u"Open Hi Conga", // 316
    u"Low Conga", // 317
    u"Hi Timbale", // 318
    u"Low Timbale", // 319
    u"High Agogo", // 320
    u"Low Agogo", // 321
    u"Cabasa", // 322
    u"Maracas", // 323
    u"Short Whistle", // 324
    u"Long Whistle", // 325
    u"Short Guiro", // 326
    u"Long Guiro", // 327
    u"Claves", // 328
    u"Hi Wood Block", // 329
    u"Low Wood Block", // 330
    u"Mute Cuica", // 331
    u"Open Cuica", // 332
    u"Mute Triangle", // 333
    u"Open Triangle", // 334
    u"forward hook", // 335
    u"backward hook", // 336
};
