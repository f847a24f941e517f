// Record framing: sizes, the end-of-stream rule, CONTINUE chains and the
// decryption hook by stream position.
#include "spreadsheet/xls/biff_record_cursor.h"

#include <gtest/gtest.h>

#include "biff_writer.h"
#include "memory_biff_stream.h"
#include "spreadsheet/model/workbook_budget.h"
#include "spreadsheet/xls/workbook_encryption.h"

#include "xls_error_code.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;


TEST(BiffRecordCursor, LargestRecordAndOversizedHeader) {
  MemoryBiffStream ok(Record(0x1234, std::string(8233, 'x')) + Eof());
  TBiffRecordCursor cursor(ok);
  cursor.ReadHeader();
  TBiffRecordData r = cursor.ReadRecord();
  EXPECT_EQ(r.Id, 0x1234);
  EXPECT_EQ(r.Data.size(), 8233u);
  EXPECT_EQ(r.Position, 4);
  EXPECT_EQ(cursor.NextId(), kEofRecordId);

  MemoryBiffStream big(Record(0x1234, std::string(8234, 'x')));
  TBiffRecordCursor tooBig(big);
  tooBig.ReadHeader();
  EXPECT_EQ(XlsCode([&] { tooBig.ReadRecord(); }), 4);
}

TEST(BiffRecordCursor, EndOfStream) {
  // One to three bytes after the last record end the stream quietly.
  for (int extra = 0; extra <= 3; ++extra) {
    MemoryBiffStream s(Record(0x0203, "abc") + std::string(static_cast<size_t>(extra), '\x07'));
    TBiffRecordCursor cursor(s);
    cursor.ReadHeader();
    cursor.ReadRecord();
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_EQ(cursor.NextId(), kEofRecordId) << extra;
    EXPECT_EQ(cursor.Header().GetSize(), 0) << extra;
  }
  // A record cut short raises the stream's error.
  MemoryBiffStream cut(Record(0x0203, "abcdef").substr(0, 7));
  TBiffRecordCursor cursor(cut);
  cursor.ReadHeader();
  EXPECT_EQ(XlsCode([&] { cursor.ReadRecord(); }), 13);
}

TEST(BiffRecordCursor, ContinuationChainInStreamOrder) {
  MemoryBiffStream s(Record(0x00FC, "head") + Record(0x003C, "one") + Record(0x0812, "two") +
                     Record(0x087F, "three") + Record(0x0203, "next"));
  TBiffRecordCursor cursor(s);
  cursor.ReadHeader();
  TBiffRecordData r = cursor.ReadRecord();
  ASSERT_NE(r.Chain, nullptr);
  std::vector<std::pair<int32_t, std::string>> pieces;
  for (TxBaseRecord* c = r.Chain.get(); c; c = c->Continue())
    pieces.push_back({c->Id, std::string(c->Data.begin(), c->Data.end())});
  EXPECT_EQ(pieces, (std::vector<std::pair<int32_t, std::string>>{{0x003C, "one"}, {0x0812, "two"}, {0x087F, "three"}}));
  EXPECT_EQ(cursor.NextId(), 0x0203);
  // Without gathering, the continuation is the next record.
  MemoryBiffStream plain(Record(0x00FC, "head") + Record(0x003C, "one"));
  TBiffRecordCursor noChain(plain);
  noChain.ReadHeader();
  EXPECT_EQ(noChain.ReadRecord(false).Chain, nullptr);
  EXPECT_EQ(noChain.NextId(), 0x003C);
}

// A CONTINUE record of no bytes adds nothing to its chain, however many
// there are: the chain holds the records with bytes, in order, and the
// cursor stands after the last empty one.
TEST(BiffRecordCursor, EmptyContinueRecordsAddNothing) {
  for (int empties : {10000, 40000}) {
    std::string stream = Record(0x00FC, "head");
    for (int i = 0; i < empties; ++i) stream += Record(0x003C, "");
    stream += Record(0x003C, "one");
    for (int i = 0; i < empties; ++i) stream += Record(0x003C, "");
    stream += Record(0x0203, "next");
    MemoryBiffStream s(stream);
    TBiffRecordCursor cursor(s);
    cursor.ReadHeader();
    TBiffRecordData r = cursor.ReadRecord();
    ASSERT_NE(r.Chain, nullptr) << empties;
    EXPECT_EQ(std::string(r.Chain->Data.begin(), r.Chain->Data.end()), "one") << empties;
    EXPECT_EQ(r.Chain->Continue(), nullptr) << empties;
    EXPECT_EQ(cursor.NextId(), 0x0203) << empties;
  }
}

// A CONTINUE record of 1 byte earns its object 5 bytes of file: a chain of
// so many that their objects would hold 16 MiB ends the load with the
// budget's error, while a long chain of such records short of it is read.
TEST(BiffRecordCursor, ChainOfTinyRecordsEndsTheLoad) {
  auto chain = [](int pieces) {
    std::string stream = Record(0x00FC, "head");
    for (int i = 0; i < pieces; ++i) stream += Record(0x003C, "x");
    return stream + Record(0x0203, "next");
  };
  MemoryBiffStream honest(chain(100000));
  TBiffRecordCursor read(honest);
  read.ReadHeader();
  EXPECT_NO_THROW(read.ReadRecord());
  EXPECT_EQ(read.NextId(), 0x0203);
  MemoryBiffStream hostile(chain(400000));
  TBiffRecordCursor refused(hostile);
  refused.ReadHeader();
  EXPECT_THROW(refused.ReadRecord(), EDataLimitExceeded);
}

TEST(BiffRecordCursor, DecryptsByPositionExceptPlainRecords) {
  // A stream as a writer encrypts it: FILEPASS after the BOF, then the
  // BOUNDSHEET's position, BOF and INTERFACEHDR left plain.
  std::string plain = Bof(5) + Record(0x00E1, "\xB0\x04") + BoundSheet(u"Sheet") + Record(0x0203, std::string(30, 'n')) +
                      Record(0x003C, "continued") + Bof(0x10) + Record(0x0204, "label data") + Eof();
  for (bool rc4 : {false, true}) {
    std::string encrypted = rc4 ? EncryptRc4(plain, kPublishedDefaultPassword) : EncryptXor(plain, kPublishedDefaultPassword);
    MemoryBiffStream s(encrypted);
    TBiffRecordCursor cursor(s);
    TEncryptionData data;
    cursor.ReadHeader();
    cursor.ReadRecord();  // BOF
    TBiffRecordData filePass = cursor.ReadRecord();
    ASSERT_EQ(filePass.Id, kFilePassRecordId);
    TRecordPtr<TContinueRecord> none;
    data.SetupFromFilePass(TFilePassRecord(filePass.Id, filePass.Data, none));
    cursor.SetDecryption(&data);
    std::vector<std::string> got;
    while (!cursor.AtEnd()) {
      TBiffRecordData r = cursor.ReadRecord();
      got.emplace_back(r.Data.begin(), r.Data.end());
      for (TxBaseRecord* c = r.Chain.get(); c; c = c->Continue()) got.emplace_back(c->Data.begin(), c->Data.end());
    }
    ASSERT_EQ(got.size(), 6u) << rc4;  // the EOF stays in the header buffer
    EXPECT_EQ(got[0], "\xB0\x04");
    // The BOUNDSHEET keeps the position the writer moved, and its name.
    EXPECT_EQ(got[1].substr(6), std::string("\x05\x00Sheet", 7));
    EXPECT_EQ(got[2], std::string(30, 'n'));
    EXPECT_EQ(got[3], "continued");
    EXPECT_EQ(got[4].substr(0, 4), Bof(0x10).substr(4, 4));
    EXPECT_EQ(got[5], "label data");
  }
}

}  // namespace
}  // namespace kestrane
