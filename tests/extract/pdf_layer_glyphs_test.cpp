// Every glyph a page draws reaches the text, but a glyph drawn again on
// or near its spot: counted against the PDF library's own list of the page's
// characters, over the fixtures and over generated pages of glyphs drawn
// back, over-printed, stacked and scripted.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "bench/hostile_files.h"
#include "extract/pdf/pdf_layer.h"
#include "platform/text.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace kestrane {
namespace {

struct DrawnGlyph {
  std::u16string chars;
  float along, across, size;
  fz_point dir;
};

// The setjmp part alone, with no object that has a destructor: the
// library's own list of the page's characters.
fz_stext_page* CharList(fz_context* ctx, fz_document* doc, int index) {
  fz_page* page = nullptr;
  fz_stext_page* chars = nullptr;
  fz_var(page);
  fz_var(chars);
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    fz_stext_options options{};
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_INHIBIT_SPACES;
    chars = fz_new_stext_page_from_page(ctx, page, &options);
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { chars = nullptr; }
  return chars;
}

fz_document* OpenDocument(fz_context* ctx, const std::string& bytes) {
  fz_stream* stream = nullptr;
  fz_document* doc = nullptr;
  fz_var(stream);
  fz_var(doc);
  fz_try(ctx) {
    stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
    if (fz_needs_password(ctx, doc)) {
      fz_drop_document(ctx, doc);
      doc = nullptr;
    }
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) { doc = nullptr; }
  return doc;
}

// The glyphs each page draws, as the library lists them; none when the
// file does not open.
std::vector<std::vector<DrawnGlyph>> DrawnGlyphs(const std::string& bytes) {
  std::vector<std::vector<DrawnGlyph>> pages;
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) return pages;
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_register_document_handlers(ctx);
  if (fz_document* doc = OpenDocument(ctx, bytes)) {
    int count = 0;
    fz_var(count);
    fz_try(ctx) { count = fz_count_pages(ctx, doc); }
    fz_catch(ctx) { count = 0; }
    for (int i = 0; i < count; ++i) {
      auto& glyphs = pages.emplace_back();
      fz_stext_page* list = CharList(ctx, doc, i);
      for (const fz_stext_block* b = list ? list->first_block : nullptr; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
          for (const fz_stext_char* c = l->first_char; c; c = c->next) {
            char16_t units[2];
            size_t n = 0;
            U16_APPEND_UNSAFE(units, n, c->c);
            const fz_point p = c->origin, d = l->dir;
            glyphs.push_back(DrawnGlyph{std::u16string(units, n), p.x * d.x + p.y * d.y, p.y * d.x - p.x * d.y,
                                        c->size, d});
          }
        }
      }
      fz_drop_stext_page(ctx, list);
    }
    fz_drop_document(ctx, doc);
  }
  fz_drop_context(ctx);
  return pages;
}

// The text our layer writes for each page.
std::vector<std::u16string> WrittenText(const std::string& bytes) {
  std::vector<std::u16string> pages;
  PdfLibrary* library = PdfInitLibrary();
  if (!library) return pages;
  if (PdfDocumentHandle* doc = PdfLoadMemDocument(library, bytes.data(), bytes.size(), "")) {
    for (int i = 0; i < PdfGetPageCount(library, doc); ++i) {
      pages.emplace_back();
      PdfPageHandle* page = PdfLoadPage(library, doc, i);
      if (PdfTextPageHandle* text = page ? PdfTextLoadPage(library, page, nullptr) : nullptr) {
        std::vector<char16_t> buffer(static_cast<size_t>(PdfTextCountChars(text)) + 1);
        const int n = PdfTextGetText(text, 0, PdfTextCountChars(text), buffer.data());
        pages.back().assign(buffer.data(), n > 0 ? static_cast<size_t>(n - 1) : 0);
        PdfTextClosePage(text);
      }
      PdfClosePage(library, page);
    }
    PdfCloseDocument(library, doc);
  }
  PdfDestroyLibrary(library);
  return pages;
}

// Characters counted as written: decomposed, so that an accent joined to
// its letter counts as the accent glyph drawn over it; a ligature as its
// letters; spaces and line breaks not at all (the layout adds them). Every
// accent, spacing or combining, counts as one kind, and a dotless i or j
// as the letter (an accent over it makes it the plain letter).
using Tally = std::map<char32_t, int>;
constexpr char32_t kAccent = 0x0300;

void Count(std::u16string_view text, Tally& tally) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::vector<UChar> out(text.size() * 4 + 8);
  const int32_t n = unorm2_normalize(nfd, reinterpret_cast<const UChar*>(text.data()),
                                     static_cast<int32_t>(text.size()), out.data(), static_cast<int32_t>(out.size()),
                                     &status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(out.data(), i, n, c);
    if (c >= 0xFB00 && c <= 0xFB06) {
      UChar letters[8];
      const UChar ligature = static_cast<UChar>(c);
      const int32_t k = unorm2_normalize(nfkd, &ligature, 1, letters, 8, &status);
      Count(std::u16string_view(reinterpret_cast<const char16_t*>(letters), static_cast<size_t>(k)), tally);
      continue;
    }
    if (c < 0x20 || c == 0x7F || u_isUWhiteSpace(c)) continue;
    if (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_SK_MASK | U_GC_LM_MASK)) c = kAccent;
    if (c == 0x0131) c = 'i';
    if (c == 0x0237) c = 'j';
    ++tally[static_cast<char32_t>(c)];
  }
}

// A glyph drawn again over an earlier one: the same characters, the same
// direction, within a tenth of the size along it and a fifth across it.
bool DrawnOver(const DrawnGlyph& a, const DrawnGlyph& b) {
  const float size = std::max(a.size, b.size);
  return std::fabs(a.along - b.along) < 0.1f * size && std::fabs(a.across - b.across) <= 0.201f * size &&
         a.dir.x * b.dir.x + a.dir.y * b.dir.y > 0.99f && a.chars == b.chars;
}

// For every kind of character, the page writes as many as it draws, less
// at most the glyphs drawn over an earlier one.
void ExpectEveryGlyphWritten(const std::string& bytes, const std::string& name) {
  const auto drawn = DrawnGlyphs(bytes);
  const auto written = WrittenText(bytes);
  ASSERT_EQ(drawn.size(), written.size()) << name;
  for (size_t p = 0; p < drawn.size(); ++p) {
    Tally all, over, out;
    const auto& glyphs = drawn[p];
    for (size_t k = 0; k < glyphs.size(); ++k) {
      Count(glyphs[k].chars, all);
      for (size_t j = 0; j < k; ++j) {
        if (DrawnOver(glyphs[j], glyphs[k])) {
          Count(glyphs[k].chars, over);
          break;
        }
      }
    }
    Count(written[p], out);
    for (const auto& [c, n] : all) {
      EXPECT_LE(out[c], n) << name << " page " << p + 1 << " U+" << std::hex << static_cast<uint32_t>(c);
      EXPECT_GE(out[c], n - over[c]) << name << " page " << p + 1 << " U+" << std::hex << static_cast<uint32_t>(c)
                                     << " lost; written:\n"
                                     << U16ToUtf8(written[p]);
    }
    for (const auto& [c, n] : out)
      EXPECT_TRUE(all.count(c)) << name << " page " << p + 1 << " writes U+" << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(PdfLayerGlyphs, EveryFixtureWritesEveryGlyphButOverPrints) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KESTRANE_FIXTURES_DIR) + "/pdf")) {
    if (entry.path().extension() != ".pdf") continue;
    std::ifstream f(entry.path(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    ExpectEveryGlyphWritten(s.str(), entry.path().filename().string());
    ++files;
  }
  EXPECT_GE(files, 17);
}

// Pages of Helvetica text in the shapes that mathematics and layout
// programs draw: words, words drawn twice over themselves, a glyph drawn
// back against the one before it, stacked fractions (often with the same
// first glyph on both lines), a letter's superscript and subscript drawn
// in either order, words drawn glyph by glyph from the right.
class PageWriter {
 public:
  explicit PageWriter(uint32_t seed) : random_(seed) {}

  std::string Page() {
    content_.clear();
    for (float y = 780; y > 60; y -= 30) {
      float x = 40;
      while (x < 520) x = Shape(x, y) + Pick(0, 4) * Pick(0, 2);
    }
    return hostile::BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                              hostile::PdfStream(content_),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  }

 private:
  static constexpr std::string_view kLetters = "aadeeilnnopuxy12+-()=";

  // The standard Helvetica's advance, in thousandths of the size.
  static float Width(char c) {
    switch (c) {
      case 'i': case 'l': return 222;
      case 'x': case 'y': return 500;
      case '(': case ')': case '-': return 333;
      case '+': case '=': return 584;
      default: return 556;
    }
  }
  static float Width(const std::string& s, float size) {
    float w = 0;
    for (char c : s) w += Width(c) * size / 1000;
    return w;
  }

  float Pick(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  std::string Word(int lo, int hi) {
    std::string w(static_cast<size_t>(Int(lo, hi)), ' ');
    for (char& c : w) c = kLetters[static_cast<size_t>(Int(0, static_cast<int>(kLetters.size()) - 1))];
    return w;
  }

  void Show(float x, float y, float size, const std::string& text) {
    std::string escaped;
    for (char c : text) {
      if (c == '(' || c == ')' || c == '\\') escaped += '\\';
      escaped += c;
    }
    char head[96];
    std::snprintf(head, sizeof head, "BT /F1 %.2f Tf %.3f %.3f Td (", size, x, y);
    content_ += head + escaped + ") Tj ET\n";
  }

  // Draws one shape from x on the baseline y; returns where it ends.
  float Shape(float x, float y) {
    const float size = Int(0, 2) == 0 ? 12 : 10;
    switch (Int(0, 5)) {
      case 0: {  // a word
        const std::string w = Word(1, 6);
        Show(x, y, size, w);
        return x + Width(w, size);
      }
      case 1: {  // a word drawn again over itself a little off (or a little above or
                 // below, a shadow), whole or glyph by glyph
        const std::string w = Word(1, 6);
        if (Int(0, 1)) {
          Show(x, y, size, w);
          for (int k = Int(1, 2); k > 0; --k)
            Show(x + Pick(-0.03f, 0.03f) * size, y + Pick(-0.2f, 0.2f) * size, size, w);
        } else {
          for (size_t k = 0; k < w.size(); ++k) {
            const float at = x + Width(w.substr(0, k), size);
            Show(at, y, size, w.substr(k, 1));
            Show(at + Pick(-0.03f, 0.03f) * size, y + Pick(-0.2f, 0.2f) * size, size, w.substr(k, 1));
          }
        }
        return x + Width(w, size);
      }
      case 2: {  // a glyph drawn back against the one drawn before it
        const std::string a = Word(1, 1), b = Word(1, 3);
        const float shift = Int(0, 1) ? 0 : Pick(-3, -1.5f);  // on the baseline or a subscript
        Show(x + Width(b, size), y + shift, shift ? 0.7f * size : size, a);
        Show(x, y, size, b);
        return x + Width(b, size) + Width(a, size);
      }
      case 3: {  // a stacked fraction, the two lines beginning alike
        const float s = 0.7f * size;
        std::string top = Word(1, 4), bottom = Word(1, 4);
        if (Int(0, 1)) bottom[0] = top[0];
        const float up = Pick(0.3f, 0.6f) * size, down = Pick(0.3f, 0.6f) * size;
        const float nudge = Pick(-0.03f, 0.03f) * size;
        if (Int(0, 1)) {
          Show(x, y + up, s, top);
          Show(x + nudge, y - down, s, bottom);
        } else {
          Show(x + nudge, y - down, s, bottom);
          Show(x, y + up, s, top);
        }
        float end = x + std::max(Width(top, s), Width(bottom, s)) + 1;
        if (Int(0, 1)) {
          Show(end, y, size, "(p)");
          end += Width("(p)", size);
        }
        return end;
      }
      case 4: {  // a letter with a superscript and a subscript
        const std::string base = Word(1, 1), sup = Word(1, 3), sub = Word(1, 3);
        const float s = 0.7f * size, end = x + Width(base, size), italic = Pick(0, 0.15f) * size;
        Show(x, y, size, base);
        if (Int(0, 2) == 0) {  // the subscript placed glyph by glyph from its end
          Show(end + italic, y + 0.36f * size, s, sup);
          for (size_t k = sub.size(); k-- > 0;)
            Show(end + Width(sub.substr(0, k), s), y - 0.15f * size, s, sub.substr(k, 1));
        } else if (Int(0, 1)) {
          Show(end + italic, y + 0.36f * size, s, sup);
          Show(end, y - 0.15f * size, s, sub);
        } else {
          Show(end, y - 0.15f * size, s, sub);
          Show(end + italic, y + 0.36f * size, s, sup);
        }
        return end + italic + std::max(Width(sup, s), Width(sub, s));
      }
      default: {  // a word drawn glyph by glyph from its end
        const std::string w = Word(2, 6);
        for (size_t k = w.size(); k-- > 0;) Show(x + Width(w.substr(0, k), size), y, size, w.substr(k, 1));
        return x + Width(w, size);
      }
    }
  }

  std::mt19937 random_;
  std::string content_;
};

TEST(PdfLayerGlyphs, GeneratedPagesWriteEveryGlyphButOverPrints) {
  PageWriter writer(53);
  for (int page = 0; page < 60; ++page) {
    ExpectEveryGlyphWritten(writer.Page(), "generated file " + std::to_string(page));
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace kestrane
