/*
 * Exercises the 1276-byte program record: which byte images are accepted, how fields are read and
 * written, and which differences count. Test data starts as one minimal valid image, is patched as
 * raw bytes and then goes through from_bytes, so a patch must leave the marker in bytes 4 to 7
 * intact unless refusal is the point. The offsets in the cases describe one layout: the save
 * counter in bytes 0-3 and again in 1272-1275, an ignored stretch at 1230-1237, the name at
 * 1246-1261, the tags at 1262-1269, and sound in what remains after the marker. The tests share no
 * state and can run in any order.
 */
#include "core/program.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ql::core {
namespace {

// The least that from_bytes accepts: the right size and the marker, with zeros elsewhere. Read low
// byte first, bytes 4 to 7 give 0xE77ECA55. The zeros matter to the callers: the name is empty, no
// tag is set and both arpeggiator bytes are off.
Bytes blank_record() {
  Bytes b(kProgramSize, 0);
  b[4] = 0x55;
  b[5] = 0xCA;
  b[6] = 0x7E;
  b[7] = 0xE7;  // kFormatMarker, little-endian
  return b;
}

// Needs bytes that from_bytes accepts, because the result is dereferenced even after a failed
// expectation. ASSERT_TRUE cannot stand here: it returns without a value, which a function
// returning Program does not allow. The error text is evaluated only when the expectation fails.
Program make(const Bytes& b) {
  auto p = from_bytes(b);
  EXPECT_TRUE(p.ok()) << p.error().text();
  return *p;
}

Program make_blank() { return make(blank_record()); }

// `at` must be below kProgramSize and outside 4 to 7, or the altered marker makes from_bytes
// refuse the record.
Program with_byte(std::size_t at, std::uint8_t v) {
  Bytes b = blank_record();
  b[at] = v;
  return make(b);
}

TEST(FromBytes, AcceptsTheKnownFormatAndKeepsEveryByte) {
  Bytes b = blank_record();
  // Starts past the marker so the record stays acceptable. The product wraps at 256 (i = 37 gives
  // 259, stored as 3), and neighbouring bytes always differ, so a shifted or dropped byte would
  // show in the comparison.
  for (std::size_t i = 8; i < kProgramSize; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  auto p = from_bytes(b);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->to_bytes(), b);
  EXPECT_EQ(format_marker_of(*p), kFormatMarker);
}

TEST(FromBytes, RefusesWithTheRightText) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  // The marker is not numerically zero: these bytes read as 0xCA55E77E, the accepted marker with
  // its 16-bit halves swapped. That one value gets a refusal text of its own, while a marker of 1
  // is merely unknown.
  Bytes zero_marker = blank_record();
  zero_marker[4] = 0x7E;
  zero_marker[5] = 0xE7;
  zero_marker[6] = 0x55;
  zero_marker[7] = 0xCA;
  Bytes one_marker = blank_record();
  one_marker[4] = 1;
  one_marker[5] = 0;
  one_marker[6] = 0;
  one_marker[7] = 0;
  // Stored low byte first, so the expected text 0xDEADBEEF also proves the byte order used for the
  // message.
  Bytes big_marker = blank_record();
  big_marker[4] = 0xEF;
  big_marker[5] = 0xBE;
  big_marker[6] = 0xAD;
  big_marker[7] = 0xDE;
  // A wrong size is reported even when the marker would be wrong too.
  Bytes short_bad(1275, 0xFF);
  // 1275 and 1277 sit directly on either side of the accepted size, and the empty input must be
  // refused by its size before a marker is looked for. The marker cases all have the right size,
  // so they get past that first check.
  const std::vector<Case> cases = {
      {Bytes(1275, 0),
       "a 1275 byte Program: we do not know this format (the only one we know is 1276)"},
      {Bytes(1277, 0),
       "a 1277 byte Program: we do not know this format (the only one we know is 1276)"},
      {Bytes{}, "a 0 byte Program: we do not know this format (the only one we know is 1276)"},
      {short_bad, "a 1275 byte Program: we do not know this format (the only one we know is 1276)"},
      {zero_marker,
       "a version 0 Program: a withdrawn format that was never released, so it does "
       "not come from an instrument. We do not convert it: it is refused"},
      {one_marker, "unknown Program version: 0x00000001"},
      {big_marker, "unknown Program version: 0xDEADBEEF"},
  };
  for (const Case& c : cases) {
    auto p = from_bytes(c.bytes);
    // Stops the test here if a bad record is accepted, since the next line reads an error that
    // would not exist.
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().text(), c.text);
  }
  // Kind and marker are checked apart from the text, so that code can branch on the error without
  // parsing its message.
  EXPECT_EQ(from_bytes(Bytes(1277, 0)).error().kind, ProgramError::Kind::WrongSize);
  EXPECT_EQ(from_bytes(zero_marker).error().kind, ProgramError::Kind::VersionZero);
  EXPECT_EQ(from_bytes(one_marker).error().marker, 1u);
}

TEST(ProgramError, InvalidNameWrapsTheMessage) {
  // The doubled backslash makes this a backslash followed by a 't', not a TAB: the message is
  // already escaped and must pass through unchanged behind the prefix.
  EXPECT_EQ(ProgramError::invalid_name("carattere non ammesso: '\\t'").text(),
            "invalid name: carattere non ammesso: '\\t'");
}

TEST(NameOf, StopsAtTheFirstZeroAndReplacesInvalidUtf8) {
  struct Case {
    std::vector<std::uint8_t> field;
    std::string name;
  };
  // The sixteen-character case fills the field with no terminator, so reading must stop at the
  // field's end. E2 82 is a good start of a sequence and gives one replacement, whereas A0 may not
  // follow ED, so the surrogate's three bytes are replaced one by one. Literals are split before a
  // 'b' because a hex escape would otherwise take it as another digit.
  const std::vector<Case> cases = {
      {{}, ""},
      {{'A', 'B', 'C', 0, 'X', 'Y'}, "ABC"},
      {{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'},
       "0123456789abcdef"},
      {{'a', 0xFF, 'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {{0xC3, 0xA9}, "\xC3\xA9"},  // a valid two-byte sequence survives
      {{0xE2, 0x82, 'x'},
       "\xEF\xBF\xBD"
       "x"},  // one replacement for a cut sequence
      {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const Case& c : cases) {
    Bytes b = blank_record();
    // A field shorter than sixteen bytes is ended by the zeros of the blank record. A longer one
    // would run into the tags.
    std::copy(c.field.begin(), c.field.end(), b.begin() + kNameOffset);
    EXPECT_EQ(name_of(make(b)), c.name);
  }
}

TEST(SetName, WritesTheFieldWholeAndReadsBack) {
  Program p = make_blank();
  // Sixteen characters are the longest name allowed and leave no room for a terminator. Writing
  // this first also fills the field, so that the shorter name after it has something to clear.
  ASSERT_TRUE(set_name(p, "0123456789ABCDEF").ok());
  EXPECT_EQ(name_of(p), "0123456789ABCDEF");
  ASSERT_TRUE(set_name(p, "Pad").ok());
  EXPECT_EQ(name_of(p), "Pad");
  // The rest of the field is cleared, not left from the longer name.
  for (std::size_t i = 3; i < kNameSize; ++i) EXPECT_EQ(p.bytes()[kNameOffset + i], 0);
  // 0x7F and a trailing blank are both accepted and come back untrimmed. The lower limit lies at
  // the blank: 0x1F is among the refused cases below.
  ASSERT_TRUE(set_name(p, "\x7F~ ").ok());
  EXPECT_EQ(name_of(p), "\x7F~ ");
  // An empty name is valid and turns the field back into zeros, which the comparison with a fresh
  // blank record relies on, since compare looks at raw name bytes.
  ASSERT_TRUE(set_name(p, "").ok());
  EXPECT_EQ(name_of(p), "");
  // Nothing outside the name field moves.
  Program q = make_blank();
  EXPECT_FALSE(compare(p, q).any());
}

TEST(SetName, RefusesWithTheRightMessageAndChangesNothing) {
  struct Case {
    std::string name;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ABCDEFGHIJKLMNOPQ", "17 caratteri, il massimo e' 16"},
      {"\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA9",
       "carattere non ammesso: '\xC3\xA8'"},  // 10 accented letters: the character rule
      {"ab\x1F", "carattere non ammesso: '\\u{1f}'"},
      {"a\tb", "carattere non ammesso: '\\t'"},
      {"a\nb", "carattere non ammesso: '\\n'"},
      {"a\rb", "carattere non ammesso: '\\r'"},
      {std::string("a\0b", 3), "carattere non ammesso: '\\0'"},
      {"\x1B[0m", "carattere non ammesso: '\\u{1b}'"},
      {"e\xCC\x81", "carattere non ammesso: '\\u{301}'"},  // combining accent
      {"a\xC2\xA0"
       "b",
       "carattere non ammesso: '\\u{a0}'"},                    // no-break space
      {"a\xC2\x85", "carattere non ammesso: '\\u{85}'"},       // C1 control
      {"\xE2\x80\x8B", "carattere non ammesso: '\\u{200b}'"},  // zero-width space
      {"x\xF0\x9F\x8E\xB9", "carattere non ammesso: '\xF0\x9F\x8E\xB9'"},
      {"\xFF", "carattere non ammesso: '\xEF\xBF\xBD'"},  // not UTF-8 at all
      // Length is judged before characters, counting characters not bytes.
      {"\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8"
       "\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8\xC3\xA8",
       "17 caratteri, il massimo e' 16"},
  };
  for (const Case& c : cases) {
    Program p = make_blank();
    // A non-empty name goes in first, so that a refusal which had already cleared or partly
    // written the field would differ from the copy taken next.
    ASSERT_TRUE(set_name(p, "Keep").ok());
    const Program before = p;
    auto r = set_name(p, c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_EQ(p, before);
  }
}

TEST(Fields, SaveCounterWritesBothCopies) {
  Program p = make_blank();
  // Four different byte values make the order visible: the low byte 4 comes first, in the leading
  // copy and in the one that closes the record.
  set_save_counter(p, 0x01020304);
  const auto& b = p.bytes();
  EXPECT_EQ((std::vector<std::uint8_t>{b[0], b[1], b[2], b[3]}),
            (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ((std::vector<std::uint8_t>{b[1272], b[1273], b[1274], b[1275]}),
            (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(save_counter_of(p), 0x01020304u);
}

TEST(Fields, TagsRoundTripWholeField) {
  Program p = make_blank();
  // Sets bits 0 and 63, the two ends of the field. They land in its first byte as 1 and in its
  // last as 0x80, which fixes the little-endian order and shows that no high bit is lost.
  set_tags(p, 0x8000000000000001ull);
  EXPECT_EQ(tags_of(p), 0x8000000000000001ull);
  EXPECT_EQ(p.bytes()[kTagFieldOffset], 1);
  EXPECT_EQ(p.bytes()[kTagFieldOffset + 7], 0x80);
}

TEST(Fields, VoicingAndArpeggiator) {
  struct ArpCase {
    std::uint8_t a, b;
    std::optional<std::pair<bool, bool>> flags;
  };
  // Each byte is a strict boolean. A value other than 0 or 1 in either byte yields no flags at
  // all, even when the other byte is valid: {2, 0} does not become (true, false).
  const std::vector<ArpCase> cases = {
      {0, 0, std::pair(false, false)},
      {1, 0, std::pair(true, false)},
      {0, 1, std::pair(false, true)},
      {1, 1, std::pair(true, true)},
      {2, 0, std::nullopt},
      {0, 255, std::nullopt},
  };
  for (const ArpCase& c : cases) {
    Bytes b = blank_record();
    b[kArpAOffset] = c.a;
    b[kArpBOffset] = c.b;
    EXPECT_EQ(arpeggiator_flags(make(b)), c.flags);
  }
  // The raw byte is returned; whether it has a name is a separate question, and 4 is the first
  // value without one.
  EXPECT_EQ(voicing_of(with_byte(kVoicingOffset, 3)), 3);
  EXPECT_EQ(voicing_name(0), "Single");
  EXPECT_EQ(voicing_name(1), "Morph");
  EXPECT_EQ(voicing_name(2), "Dual");
  EXPECT_EQ(voicing_name(3), "Split");
  EXPECT_EQ(voicing_name(4), std::nullopt);
}

TEST(Compare, EachRegionIsJudgedByItsOwnFlag) {
  struct Case {
    std::size_t at;
    Difference diff;
    std::string text;
  };
  // Offsets are mostly the first and last byte of a region, where an off-by-one would show: 1229
  // is sound, 1230 and 1237 are ignored, 1238 is sound again. The flags stand in the order name,
  // tags, sound. Bytes 4 to 7 are absent because a changed marker would not load.
  const std::vector<Case> cases = {
      {0, {}, "identico"},
      {3, {}, "identico"},
      {1230, {}, "identico"},
      {1237, {}, "identico"},
      {1272, {}, "identico"},
      {1275, {}, "identico"},
      {8, {false, false, true}, "suono"},
      {152, {false, false, true}, "suono"},
      {474, {false, false, true}, "suono"},
      {962, {false, false, true}, "suono"},
      {1229, {false, false, true}, "suono"},
      {1238, {false, false, true}, "suono"},
      {1245, {false, false, true}, "suono"},
      {1270, {false, false, true}, "suono"},
      {1271, {false, false, true}, "suono"},
      {1246, {true, false, false}, "nome"},
      {1261, {true, false, false}, "nome"},
      {1262, {false, true, false}, "tag"},
      {1269, {false, true, false}, "tag"},
  };
  const Program base = make_blank();
  for (const Case& c : cases) {
    Bytes b = blank_record();
    // XOR with a non-zero value is sure to change the byte; here 0 becomes 0x5A.
    b[c.at] ^= 0x5A;
    const Program other = make(b);
    EXPECT_EQ(compare(base, other), c.diff) << c.at;
    // Swapping the operands must give the same answer, so a difference does not depend on which
    // record holds the non-zero byte.
    EXPECT_EQ(compare(other, base), c.diff) << c.at;
    EXPECT_EQ(compare(base, other).text(), c.text) << c.at;
  }
}

TEST(Compare, NameBytesAfterTheTerminatorCount) {
  Bytes a = blank_record();
  Bytes b = blank_record();
  const char abc[] = "ABC";
  // Copies three letters without the literal's own terminator; the zero that ends the name comes
  // from the blank record.
  std::copy(abc, abc + 3, a.begin() + kNameOffset);
  std::copy(abc, abc + 3, b.begin() + kNameOffset);
  // Index 5 lies behind the zero at index 3, so both names read "ABC" although the fields differ.
  b[kNameOffset + 5] = 'Z';
  const Program pa = make(a), pb = make(b);
  EXPECT_EQ(name_of(pa), name_of(pb));
  EXPECT_TRUE(compare(pa, pb).name);
}

TEST(Difference, TextJoinsInFixedOrder) {
  // The text puts sound first, although the struct lists it last.
  EXPECT_EQ((Difference{true, true, true}).text(), "suono + nome + tag");
  EXPECT_EQ((Difference{true, true, false}).text(), "nome + tag");
  EXPECT_EQ((Difference{false, true, true}).text(), "suono + tag");
  EXPECT_EQ((Difference{}).text(), "identico");
}

TEST(IdentityAndSoundBytes, ZeroTheRightRegions) {
  Bytes b = blank_record();
  // With 0xAB throughout, a zero in a result must have been put there by the function under test.
  // The leading counter copy lies before this range, so it gets a non-zero byte separately.
  for (std::size_t i = 8; i < kProgramSize; ++i) b[i] = 0xAB;
  b[0] = 9;
  b[1272] = 9;
  const Program p = make(b);
  const Bytes id = identity_bytes(p);
  const Bytes snd = sound_bytes(p);
  // Sizes are asserted before the loop, which indexes both results up to kProgramSize.
  ASSERT_EQ(id.size(), kProgramSize);
  ASSERT_EQ(snd.size(), kProgramSize);
  for (std::size_t i = 0; i < kProgramSize; ++i) {
    const bool counter = i < 4 || i >= 1272;
    const bool ignored = i >= 1230 && i < 1238;
    const bool name_or_tags = i >= 1246 && i < 1270;
    // Identity keeps name and tags, while sound clears them as well. Both keep the marker bytes,
    // which fall under none of the three conditions.
    EXPECT_EQ(id[i], (counter || ignored) ? 0 : b[i]) << i;
    EXPECT_EQ(snd[i], (counter || ignored || name_or_tags) ? 0 : b[i]) << i;
  }
}

TEST(IdentityAndSoundBytes, FollowCompare) {
  const Program base = make_blank();
  Program counter = base;
  set_save_counter(counter, 77);
  // 1233 lies inside the ignored stretch, so this record counts as identical to the base.
  const Program ignored = with_byte(1233, 1);
  Program renamed = base;
  ASSERT_TRUE(set_name(renamed, "Other").ok());
  Program retagged = base;
  set_tags(retagged, 1);
  // Pointers spare copying the records into the list.
  for (const Program* p : std::initializer_list<const Program*>{&counter, &ignored}) {
    EXPECT_EQ(identity_bytes(*p), identity_bytes(base));
    EXPECT_EQ(sound_bytes(*p), sound_bytes(base));
  }
  // A new name or tag makes another identity but leaves the same sound, matching the separate
  // flags of compare.
  for (const Program* p : std::initializer_list<const Program*>{&renamed, &retagged}) {
    EXPECT_NE(identity_bytes(*p), identity_bytes(base));
    EXPECT_EQ(sound_bytes(*p), sound_bytes(base));
  }
  EXPECT_NE(sound_bytes(with_byte(152, 1)), sound_bytes(base));
}

TEST(Slot, TextsAndRange) {
  EXPECT_EQ(slot_text(5), "005");
  EXPECT_EQ(slot_text(0), "000");
  EXPECT_EQ(slot_text(499), "499");
  // Three digits are a minimum width, not a limit: larger numbers are shown whole.
  EXPECT_EQ(slot_text(1000), "1000");
  EXPECT_EQ((SlotBeyondMemory{500}).text(),
            "slot 500 oltre la memoria fisica dello strumento (massimo 499)");
  // 70000 does not fit in 16 bits and would appear as 4464 if the slot were narrowed on its way
  // into the message.
  EXPECT_EQ((SlotBeyondMemory{70000}).text(),
            "slot 70000 oltre la memoria fisica dello strumento (massimo 499)");
  // 499 is the last slot accepted and 500 the first refused; the error carries the number that was
  // asked for.
  EXPECT_TRUE(check_slot(499).ok());
  EXPECT_EQ(check_slot(500).error().slot, 500u);
}

TEST(HasExtension, MatchesTheLastExtensionIgnoringAsciiCase) {
  struct Case {
    std::string path;
    std::string ext;
    bool match;
  };
  // Only the last dot of the last path component counts, so a dot in a folder's name gives
  // nothing. A name whose sole dot is its first character has no extension. A trailing slash is
  // disregarded, which is why "a.quiverel/" matches.
  const std::vector<Case> cases = {
      {"x/y/P001_Pad.quiverel", "quiverel", true},
      {"NAME.QUIVEREL", "quiverel", true},
      {"a.b.quiverel", "quiverel", true},
      {"a.quiverel.txt", "quiverel", false},
      {".quiverel", "quiverel", false},
      {"dir/.quiverel", "quiverel", false},
      {"name.", "quiverel", false},
      {"name", "quiverel", false},
      {"..", "quiverel", false},
      {"", "quiverel", false},
      {"dir.quiverel/name", "quiverel", false},
      {"notes.TXT", "txt", true},
      {"notes.txtx", "txt", false},
      {"notes.tx", "txt", false},
      {"a.quiv\xFF"
       "rel",
       "quiverel", false},
      {"a.quiverel/", "quiverel", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_extension(c.path, c.ext), c.match) << c.path;
    // A bare name, as a folder's listing gives it, is judged the same way.
    if (c.path.find('/') == std::string::npos) {
      EXPECT_EQ(name_has_extension(c.path, c.ext), c.match) << c.path;
    }
  }
}

}  // namespace
}  // namespace ql::core
