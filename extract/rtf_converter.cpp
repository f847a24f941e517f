#include "extract/rtf_converter.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/keyed_hash.h"
#include "platform/text.h"

namespace kestrane {
namespace {

// Deeper groups share their parent's state: memory stays bounded whatever
// the nesting.
constexpr size_t kMaxGroupDepth = 4096;
constexpr size_t kMaxFonts = 65536;
constexpr int kMaxParam = 1000000000;
constexpr int kMaxUcSkip = 1 << 20;
constexpr size_t kMaxWordLength = 32;
constexpr size_t kCancelCheckBytes = 1 << 16;

// ShapeProp: a shape property group, {\sp{\sn name}{\sv value}}, whose
// value is text only for a WordArt's text; PropName: its {\sn} group.
enum class Dest : uint8_t { Text, Skip, FontTable, ShapeProp, PropName };

// The one shape property whose value is text the page shows: a WordArt
// shape keeps its only copy of its text there.
constexpr std::string_view kWordArtText = "gtextUNICODE";

// The state one group inherits from its parent and restores when it closes.
struct Group {
  Dest dest = Dest::Text;
  int font = -1;  // -1: the document's default font
  int uc = 1;
};

// Maps an \fcharset value to a code page. Zero means none is known here, and CurrentCodePage then
// falls back to the document's code page.
int CodePageOfCharset(int charset) {
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;  // the document's code page
  }
}

// Both tables are searched by binary_search, and the static_assert rejects an entry added out of
// order.
bool IsSkippedDestination(std::string_view w) {
  static constexpr std::string_view kSkipped[] = {
      "aftncn", "aftnsep", "aftnsepc", "annotation", "atnauthor", "atnid", "author", "bkmkend",
      "bkmkstart", "buptim", "colorschememapping", "colortbl", "comment", "creatim", "datastore",
      "doccomm", "docvar", "filetbl", "fldinst", "footer", "footerf", "footerl", "footerr",
      "footnote", "ftncn", "ftnsep", "ftnsepc", "generator", "header", "headerf", "headerl",
      "headerr", "info", "keywords", "latentstyles", "listoverridetable", "listtable",
      "nonshppict", "objclass", "objdata", "operator", "pict", "pn", "printim", "private",
      "revtbl", "revtim", "rsidtbl", "rxe", "shprslt", "stylesheet", "subject", "tc",
      "template", "themedata", "title", "txe", "userprops", "xe", "xmlnstbl",
  };
  static_assert(std::is_sorted(std::begin(kSkipped), std::end(kSkipped)));
  return std::binary_search(std::begin(kSkipped), std::end(kSkipped), w);
}

// Words known without producing text: after \* they keep their group.
// Shape and drawing-object words open the groups whose text boxes hold
// visible text (\shptxt, \dptxbxtext); shape properties (\sp) are skipped
// but for a WordArt's text, and so is the fallback copy of a shape
// (\shprslt).
bool IsKnownQuietWord(std::string_view w) {
  static constexpr std::string_view kKnown[] = {
      "ab", "b", "caps", "cb", "cchs", "cf", "charrsid", "charscalex", "chcbpat", "chcfpat",
      "chshdng", "cs", "dbch", "deleted", "dn", "do", "dptxbxtext", "ds", "expnd", "expndtw", "fi",
      "fs", "hich", "highlight", "i", "insrsid", "kerning", "lang", "langfe", "langfenp", "langnp",
      "li", "lin", "loch", "ltrch", "ltrpar", "nosupersub", "outline", "pararsid", "pard", "qc",
      "qd", "qj", "ql", "qr", "ri", "rin", "rtlch", "rtlpar", "s", "sa", "sb", "scaps", "shad",
      "shp", "shpgrp", "shpinst", "shptxt", "sl", "slmult", "strike", "striked", "sub", "super",
      "ts", "ul", "uld", "uldb", "ulnone", "ulw", "up",
  };
  static_assert(std::is_sorted(std::begin(kKnown), std::end(kKnown)));
  return std::binary_search(std::begin(kKnown), std::end(kKnown), w);
}

class Converter {
 public:
  Converter(std::string_view in, int ansiCodePage, std::u16string& out, const CancelToken& cancel)
      : in_(in), out_(out), cancel_(cancel), docCp_(ansiCodePage) {}

  // The cancel token is polled once every 64 KiB of input. Bare CR and LF in RTF source are layout
  // only and produce nothing. Text left pending at the end is flushed before returning.
  RtfConvertResult Run() {
    size_t nextCheck = kCancelCheckBytes;
    while (pos_ < in_.size()) {
      if (pos_ >= nextCheck) {
        if (cancel_.IsCancelled()) return RtfConvertResult::Cancelled;
        nextCheck = pos_ + kCancelCheckBytes;
      }
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        OpenGroup();
      } else if (c == '}') {
        ++pos_;
        if (!CloseGroup()) break;
      } else if (c == '\\') {
        ++pos_;
        ControlWord();
      } else if (c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '\t') {
        ++pos_;
        EmitChar(u'\t');
      } else {
        TextRun();
      }
    }
    Flush();
    return RtfConvertResult::Ok;
  }

 private:
  Group& Top() { return stack_.back(); }
  bool Skipping() const { return stack_.empty() || stack_.back().dest != Dest::Text; }

  void OpenGroup() {
    Flush();
    ucPending_ = 0;
    starPending_ = false;
    if (stack_.size() >= kMaxGroupDepth) {
      ++overflowDepth_;
      return;
    }
    Group g = stack_.empty() ? Group{} : stack_.back();
    if (g.dest == Dest::FontTable) fontEntry_ = -1;
    stack_.push_back(g);
  }

  // False once the outermost group has closed: the document ends there.
  bool CloseGroup() {
    Flush();
    ucPending_ = 0;
    starPending_ = false;
    // Closes of groups beyond the cap are taken first, matching the opens that pushed nothing.
    if (overflowDepth_ > 0) {
      --overflowDepth_;
      return true;
    }
    if (stack_.empty()) return false;
    // The WordArt text's group is recognised by the stack depth recorded when its \sv switched it
    // to text.
    if (stack_.size() == wordArtDepth_) EndWordArt();
    stack_.pop_back();
    return !stack_.empty();
  }

  // A WordArt's text stands on a line of its own, so that its words and
  // those of the paragraph it is anchored in stay apart.
  void EndWordArt() {
    wordArtDepth_ = 0;
    // Example: out_ is "Hello" when the WordArt "Big" is added. A CR LF goes in at wordArtStart_
    // and another at the end, giving "Hello\r\nBig\r\n". Nothing is added if the WordArt gave no
    // text.
    if (out_.size() == wordArtStart_) return;
    if (wordArtStart_ > 0 && out_[wordArtStart_ - 1] != u'\n')
      out_.insert(wordArtStart_, u"\r\n");
    if (out_.back() != u'\n') out_.append(u"\r\n");
  }

  // A run of literal bytes up to the next special character.
  void TextRun() {
    size_t end = pos_;
    while (end < in_.size()) {
      const char c = in_[end];
      if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n' || c == '\t') break;
      ++end;
    }
    std::string_view run = in_.substr(pos_, end - pos_);
    pos_ = end;
    // Inside a {\sn} group the run is a property name. At most one character more than the WordArt
    // name is kept, so any longer name compares unequal without growing without bound.
    if (!stack_.empty() && Top().dest == Dest::PropName) {
      // Longer than any property name: never the WordArt's.
      if (propName_.size() <= kWordArtText.size()) propName_.append(run.substr(0, kWordArtText.size() + 1));
      return;
    }
    if (Skipping()) return;
    if (ucPending_ > 0) {
      const size_t drop = std::min<size_t>(run.size(), static_cast<size_t>(ucPending_));
      ucPending_ -= static_cast<int>(drop);
      run.remove_prefix(drop);
    }
    pending_.append(run);
  }

  // An escaped byte joins the pending bytes, so a double-byte pair written as two \'hh escapes is
  // decoded as one character.
  void PendingByte(char b) {
    if (Skipping()) return;
    if (ucPending_ > 0) {
      --ucPending_;
      return;
    }
    pending_.push_back(b);
  }

  void EmitChar(char16_t ch) {
    if (Skipping()) return;
    if (ucPending_ > 0) {
      --ucPending_;
      return;
    }
    // Pending bytes are decoded first so that the character lands after the text that came before
    // it.
    Flush();
    out_.push_back(ch);
  }

  void EmitBreak(std::u16string_view s) {
    if (Skipping()) return;
    ucPending_ = 0;
    Flush();
    out_.append(s);
  }

  // Returns the current font's code page when the font table gave it a nonzero one. Otherwise, and
  // outside any group, it returns the document's code page. A group with no font set uses \deff.
  int CurrentCodePage() {
    if (stack_.empty()) return docCp_;
    int font = stack_.back().font;
    if (font < 0) font = defaultFont_;
    auto it = fontCodePages_.find(font);
    if (it != fontCodePages_.end() && it->second != 0) return it->second;
    return docCp_;
  }

  // Bytes gathered under one font are decoded together so that double-byte
  // pairs written as two \'hh escapes stay whole.
  void Flush() {
    if (pending_.empty()) return;
    bool ascii = true;
    for (unsigned char b : pending_) {
      if (b >= 0x80) {
        ascii = false;
        break;
      }
    }
    // All-ASCII bytes are widened one to one without calling the decoder.
    if (ascii) {
      const size_t base = out_.size();
      out_.resize(base + pending_.size());
      for (size_t i = 0; i < pending_.size(); ++i) out_[base + i] = static_cast<char16_t>(pending_[i]);
    } else {
      out_.append(DecodeCodePage(pending_, CurrentCodePage()));
    }
    pending_.clear();
  }

  void ControlWord() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (IsAsciiLetter(c)) {
      std::string_view word;
      bool hasParam = false;
      int param = 0;
      ReadWord(word, hasParam, param);
      const bool star = starPending_;
      starPending_ = false;
      // After \*, a word this converter does not know sends the whole group to Skip. This is not
      // done past the depth cap, where Top() is the parent's group and would be silenced too.
      if (!Word(word, hasParam, param) && star && overflowDepth_ == 0) {
        Flush();
        Top().dest = Dest::Skip;
      }
      return;
    }
    ++pos_;
    switch (c) {
      case '\'': HexByte(); break;
      case '*':  // the next word decides: only an unknown destination is skipped
        starPending_ = true;
        break;
      case '\\':
      case '{':
      case '}': PendingByte(c); break;
      case '~': EmitChar(u'\u00A0'); break;
      case '_': EmitChar(u'\u2011'); break;
      case '\r':
      case '\n': EmitBreak(u"\r\n"); break;
      case '\t': EmitChar(u'\t'); break;
      default:  // \- optional hyphen, \| \: formula and index marks
        if (!Skipping() && ucPending_ > 0) --ucPending_;
        break;
    }
  }

  static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  void ReadWord(std::string_view& word, bool& hasParam, int& param) {
    const size_t start = pos_;
    while (pos_ < in_.size() && IsAsciiLetter(in_[pos_])) ++pos_;
    // The parameter is clamped at each digit, so it always fits in an int. A minus sign counts
    // only when a digit follows it. One space after the word is its delimiter and is consumed.
    word = in_.substr(start, std::min(pos_ - start, kMaxWordLength));
    bool negative = false;
    if (pos_ + 1 < in_.size() && in_[pos_] == '-' && IsDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    long long value = 0;
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      hasParam = true;
      value = std::min<long long>(value * 10 + (in_[pos_] - '0'), kMaxParam);
      ++pos_;
    }
    param = static_cast<int>(negative ? -value : value);
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
  }

  void HexByte() {
    int value = 0;
    int digits = 0;
    // Takes at most two hex digits. An escape with no hex digit after it produces nothing.
    while (digits < 2 && pos_ < in_.size()) {
      const int d = HexValue(in_[pos_]);
      if (d < 0) break;
      value = value * 16 + d;
      ++digits;
      ++pos_;
    }
    if (digits == 0) return;
    // Escaped bytes in the font table belong to font names and are not text.
    if (!stack_.empty() && Top().dest == Dest::FontTable) return;
    PendingByte(static_cast<char>(value));
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void FontTableWord(std::string_view w, bool hasParam, int param) {
    if (w == "f" && hasParam) {
      fontEntry_ = param;
    } else if ((w == "fcharset" || w == "cpg") && hasParam && fontEntry_ >= 0) {
      const int cp = w == "cpg" ? param : CodePageOfCharset(param);
      if (w == "cpg" && !IsKnownCodePage(cp)) return;
      if (fontCodePages_.size() < kMaxFonts || fontCodePages_.count(fontEntry_)) {
        int& slot = fontCodePages_[fontEntry_];
        if (w == "cpg" || slot == 0) slot = cp;
      }
    } else if (w == "bin") {
      SkipBinary(hasParam ? param : 0);
    }
  }

  void SkipBinary(int count) {
    if (count <= 0) return;
    // The count is clamped to the bytes left, so pos_ never passes the end of the input.
    pos_ += std::min(static_cast<size_t>(count), in_.size() - pos_);
  }

  // False for a word this converter does not know (it then does nothing).
  bool Word(std::string_view w, bool hasParam, int param) {
    // Outside every group only \bin acts, skipping its data.
    if (stack_.empty()) {
      if (w == "bin") SkipBinary(hasParam ? param : 0);
      return true;
    }
    Group& g = Top();
    if (g.dest == Dest::FontTable) {
      FontTableWord(w, hasParam, param);
      return true;
    }
    if (g.dest == Dest::ShapeProp || g.dest == Dest::PropName) {
      // {\sn} and {\sv} are child groups that start as ShapeProp copies. \sn makes its group
      // collect the name into propName_, which survives the close. A later \sv becomes text only
      // for the WordArt name while no WordArt is already open; any other value is skipped.
      if (w == "sn") {
        g.dest = Dest::PropName;
        propName_.clear();
      } else if (w == "sv" && g.dest == Dest::ShapeProp && propName_ == kWordArtText && wordArtDepth_ == 0) {
        g.dest = Dest::Text;
        wordArtDepth_ = stack_.size();
        wordArtStart_ = out_.size();
      } else if (w == "sv") {
        g.dest = Dest::Skip;
      } else if (w == "bin") {
        SkipBinary(hasParam ? param : 0);
      }
      return true;
    }
    if (g.dest == Dest::Skip) {
      if (w == "bin") SkipBinary(hasParam ? param : 0);
      return true;
    }
    // Words that change state without producing text come first; a word
    // that produces text consumes one fallback character after \uN.
    if (w == "u" && hasParam) {
      if (ucPending_ > 0) {
        --ucPending_;
        return true;
      }
      int v = param < 0 ? param + 65536 : param;
      if (v < 0 || v > 0xFFFF) v = 0xFFFD;
      Flush();
      out_.push_back(static_cast<char16_t>(v));
      ucPending_ = g.uc;
      return true;
    }
    // Any other word arriving while fallback is owed is consumed as one fallback character, but
    // \bin data is still skipped so it is not read as RTF.
    if (ucPending_ > 0) {
      --ucPending_;
      if (w == "bin") SkipBinary(hasParam ? param : 0);
      return true;
    }
    if (w == "par" || w == "row" || w == "nestrow" || w == "line" || w == "sect" || w == "page" ||
        w == "column") {
      EmitBreak(u"\r\n");
    } else if (w == "tab" || w == "cell" || w == "nestcell") {
      EmitChar(u'\t');
    } else if (w == "uc") {
      g.uc = std::clamp(hasParam ? param : 1, 0, kMaxUcSkip);
    } else if (w == "f") {
      // Pending bytes are decoded under the old font before the switch takes effect.
      Flush();
      g.font = hasParam ? param : -1;
    } else if (w == "plain") {
      Flush();
      g.font = -1;
    } else if (w == "deff") {
      defaultFont_ = hasParam ? param : 0;
    } else if (w == "ansicpg") {
      // \ansicpg fixes the document code page even when its value is unknown. After that, \ansi,
      // \mac, \pc and \pca no longer change it, whatever their order.
      if (hasParam && IsKnownCodePage(param)) docCp_ = param;
      cpFixed_ = true;
    } else if (w == "ansi") {
      if (!cpFixed_) docCp_ = 1252;
    } else if (w == "mac") {
      if (!cpFixed_) docCp_ = 10000;
    } else if (w == "pc") {
      if (!cpFixed_) docCp_ = 437;
    } else if (w == "pca") {
      if (!cpFixed_) docCp_ = 850;
    } else if (w == "fonttbl") {
      Flush();
      g.dest = Dest::FontTable;
      fontEntry_ = -1;
    } else if (w == "bin") {
      SkipBinary(hasParam ? param : 0);
    } else if (w == "sp") {
      Flush();
      g.dest = Dest::ShapeProp;
      propName_.clear();
    } else if (w == "emdash") {
      EmitChar(u'\u2014');
    } else if (w == "endash") {
      EmitChar(u'\u2013');
    } else if (w == "bullet") {
      EmitChar(u'\u2022');
    } else if (w == "lquote") {
      EmitChar(u'\u2018');
    } else if (w == "rquote") {
      EmitChar(u'\u2019');
    } else if (w == "ldblquote") {
      EmitChar(u'\u201C');
    } else if (w == "rdblquote") {
      EmitChar(u'\u201D');
    } else if (w == "emspace") {
      EmitChar(u'\u2003');
    } else if (w == "enspace") {
      EmitChar(u'\u2002');
    } else if (w == "qmspace") {
      EmitChar(u'\u2005');
    } else if (w == "zwj") {
      EmitChar(u'\u200D');
    } else if (w == "zwnj") {
      EmitChar(u'\u200C');
    } else if (w == "ltrmark") {
      EmitChar(u'\u200E');
    } else if (w == "rtlmark") {
      EmitChar(u'\u200F');
    } else if (IsSkippedDestination(w)) {
      Flush();
      g.dest = Dest::Skip;
    } else {
      // Unknown words return false, which matters only after \*, where ControlWord then skips the
      // group.
      return IsKnownQuietWord(w);
    }
    return true;
  }

  // in_, out_ and cancel_ are views and references. The input, the caller's output string and the
  // token must outlive the converter.
  std::string_view in_;
  std::u16string& out_;
  const CancelToken& cancel_;
  size_t pos_ = 0;
  std::vector<Group> stack_;
  size_t overflowDepth_ = 0;
  // Bytes gathered under the current font, not yet decoded into out_.
  std::string pending_;
  int ucPending_ = 0;
  bool starPending_ = false;
  // The document's code page. It starts as the caller's ANSI code page and can be changed by
  // \ansicpg or the charset words.
  int docCp_;
  bool cpFixed_ = false;
  int defaultFont_ = 0;
  // The font number the font table is describing, -1 before its \f.
  int fontEntry_ = -1;
  std::unordered_map<int, int, TKeyedIntHash> fontCodePages_;  // font numbers from the file
  std::string propName_;     // the name of the shape property being read
  size_t wordArtDepth_ = 0;  // the stack depth of a WordArt text's group, 0 outside one
  size_t wordArtStart_ = 0;  // where its text begins in out_
};

class DefaultSession final : public IRtfSession {
 public:
  bool StreamIn(std::string_view bytes, bool /*plainRtf*/, const CancelToken& cancel) override {
    text_.clear();
    // No more units than bytes come out: reserved once, a large text is
    // never copied while it grows.
    text_.reserve(bytes.size());
    return RtfToText(bytes, AnsiCodePage(), text_, cancel) == RtfConvertResult::Ok;
  }
  // Text returns a copy. TakeText moves the text out and leaves text_ in a valid but unspecified
  // state.
  std::u16string Text() const override { return text_; }
  std::u16string TakeText() override { return std::move(text_); }

 private:
  std::u16string text_;
};

class DefaultConverter final : public IRtfConverter {
 public:
  // Load always succeeds, and each session converts with the shared RtfToText.
  bool Load() override { return true; }
  std::unique_ptr<IRtfSession> CreateSession() override { return std::make_unique<DefaultSession>(); }
};

}  // namespace

RtfConvertResult RtfToText(std::string_view bytes, int ansiCodePage, std::u16string& text,
                           const CancelToken& cancel) {
  text.clear();
  // Input that does not start with {\rtf is taken as plain text. With a UTF-8 byte order mark it
  // is decoded as UTF-8 without the mark; otherwise it is decoded with the ANSI code page.
  if (bytes.substr(0, 5) != "{\\rtf") {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      text = Utf8ToU16(bytes.substr(3));
    } else {
      text = DecodeCodePage(bytes, ansiCodePage);
    }
    return RtfConvertResult::Ok;
  }
  Converter converter(bytes, ansiCodePage, text, cancel);
  const RtfConvertResult r = converter.Run();
  // A cancelled conversion leaves no partial text behind.
  if (r != RtfConvertResult::Ok) text.clear();
  return r;
}

IRtfConverter& DefaultRtfConverter() {
  // A function-local static, built once on first call and shared by every caller afterwards.
  static DefaultConverter converter;
  return converter;
}

}  // namespace kestrane
