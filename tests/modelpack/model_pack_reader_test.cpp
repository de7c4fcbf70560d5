// The pack reader: the format's edge cases, packs of every shape read back
// byte for byte, refused headers and records, packs past 2 GiB, and entries
// read from two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include "modelpack/model_pack_reader.h"
#include "modelpack/model_pack_scramble.h"
#include "modelpack/pack_net_loading.h"
#include "tests/modelpack/model_pack_fuzz_entry.h"
#include "tests/modelpack/pack_test_support.h"
#include "tests/support/temp_dir.h"
#include "tools/model_pack_writer.h"

namespace zenko {
namespace {

using tools::ModelPackFields;
using tools::ModelPackWriter;

constexpr bool kPlain = false;
constexpr bool kScrambled = true;

std::string contents(const std::shared_ptr<QuorixModelData>& entry) {
  return entry ? entry->bytes().value_or("<unreadable>") : "<none>";
}

class ModelPackReaderTest : public ::testing::Test {
 protected:
  ModelPackReader openPack(const ModelPackWriter& writer) { return openPack(writer, writer.fields()); }
  ModelPackReader openPack(const ModelPackWriter& writer, const ModelPackFields& fields) {
    EXPECT_TRUE(writer.save(path_, fields));
    ModelPackReader reader;
    opened_ = reader.open(path_);
    return reader;
  }

  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "pack.bin";
  bool opened_ = false;
};

TEST_F(ModelPackReaderTest, EdgeCasesOfTheFormat) {
  struct Case {
    const char* name;
    ModelPackWriter pack;
    std::function<void(ModelPackFields&)> alter;
    bool opens;
    std::function<void(const ModelPackReader&)> check;
  };
  const auto styles = [](const std::string& list) {
    return ModelPackWriter().add(kJsonEntry, R"({"count": 5, "list": )" + list + "}", kScrambled);
  };
  const auto styleError = [](const std::string& want) {
    return [want](const ModelPackReader& r) {
      StyleList list;
      list.count = -7;
      try {
        r.openEntry(kJsonEntry, 0)->parseStyleList(list);
        ADD_FAILURE() << "no exception";
      } catch (const nlohmann::json::exception& e) {
        EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
      }
      EXPECT_EQ(list.count, -7);  // left as it was
    };
  };
  const std::vector<Case> cases = {
      {"28 bytes, header only", ModelPackWriter(), nullptr, false, nullptr},
      {"29 bytes", ModelPackWriter().headerExtra("x"), [](ModelPackFields& f) { f.header.headerSize = 28; }, true,
       [](const ModelPackReader& r) { EXPECT_EQ(r.header().fileSize, 29u); }},
      {"no entries", ModelPackWriter().headerExtra("extra header bytes"), nullptr, true,
       [](const ModelPackReader& r) {
         for (int type = 0; type < 3; type++) EXPECT_EQ(r.openEntry(type, 0), nullptr);
         EXPECT_EQ(r.openModelEntry(kWeightsEntry, 0), nullptr);
         EXPECT_EQ(r.readIndex(), nlohmann::json::object());
       }},
      {"positions count per type",
       ModelPackWriter()
           .add(kWeightsEntry, "A", kPlain)
           .add(kParamEntry, "P", kScrambled)
           .add(kWeightsEntry, "B", kScrambled),
       nullptr, true,
       [](const ModelPackReader& r) {
         EXPECT_EQ(contents(r.openEntry(kWeightsEntry, 0)), "A");
         EXPECT_EQ(contents(r.openEntry(kWeightsEntry, 1)), "B");
         EXPECT_EQ(contents(r.openEntry(kParamEntry, 0)), "P");
         EXPECT_EQ(r.openEntry(kParamEntry, 1), nullptr);
         EXPECT_EQ(r.openEntry(kWeightsEntry, -1), nullptr);
       }},
      {"the last JSON entry in memory is the index",
       ModelPackWriter()
           .add(kJsonEntry, R"({"first": 1})", kScrambled)
           .add(kJsonEntry, R"({"second": 2})", kScrambled)
           .add(kJsonEntry, "plain text, not parsed", kPlain),
       nullptr, true,
       [](const ModelPackReader& r) {
         EXPECT_EQ(r.readIndex(),
                   nlohmann::json::parse(R"({"json": {"second": 2}, "json!!": "plain text, not parsed"})"));
       }},
      {"uniqueid compares as a number",
       ModelPackWriter()
           .add(kJsonEntry, R"({"list": [{"uniqueid": "22", "binidx": 0, "paridx": 0},
                                          {"uniqueid": 22.0, "binidx": 1, "paridx": 0}]})",
                kScrambled)
           .add(kWeightsEntry, "W0", kPlain)
           .add(kWeightsEntry, "W1", kPlain)
           .add(kParamEntry, "P0", kPlain),
       nullptr, true,
       [](const ModelPackReader& r) {
         EXPECT_EQ(contents(r.openModelEntry(kWeightsEntry, 22)), "W1");
         EXPECT_EQ(contents(r.openModelEntry(kParamEntry, 22)), "P0");
         EXPECT_EQ(r.openModelEntry(kJsonEntry, 22), nullptr);
         EXPECT_EQ(r.openModelEntry(kWeightsEntry, 23), nullptr);
       }},
      {"a string uniqueid never matches",
       ModelPackWriter()
           .add(kJsonEntry, R"({"list": {"a": {"uniqueid": "22", "binidx": 0}}})", kScrambled)
           .add(kWeightsEntry, "W0", kPlain),
       nullptr, true, [](const ModelPackReader& r) { EXPECT_EQ(r.openModelEntry(kWeightsEntry, 22), nullptr); }},
      {"a match without binidx", ModelPackWriter().add(kJsonEntry, R"({"list": [{"uniqueid": 3}]})", kScrambled),
       nullptr, true,
       [](const ModelPackReader& r) {
         EXPECT_THROW(
             {
               try {
                 r.openModelEntry(kWeightsEntry, 3);
               } catch (const nlohmann::json::type_error& e) {
                 EXPECT_NE(std::string(e.what()).find("type must be number, but is null"), std::string::npos);
                 throw;
               }
             },
             nlohmann::json::type_error);
       }},
      {"an index only in a plain entry", ModelPackWriter().add(kJsonEntry, R"({"list": [{"uniqueid": 1}]})", kPlain),
       nullptr, true, [](const ModelPackReader& r) { EXPECT_EQ(r.openModelEntry(kWeightsEntry, 1), nullptr); }},
      {"malformed index", ModelPackWriter().add(kJsonEntry, "{", kScrambled), nullptr, true,
       [](const ModelPackReader& r) { EXPECT_THROW(r.openModelEntry(kWeightsEntry, 1), nlohmann::json::parse_error); }},
      {"style defaults", styles(R"([{"name": "a", "uniqueid": 7, "binidx": 1.9, "paridx": 2},
                  {"name": "b", "uniqueid": 8, "binidx": 0, "paridx": 0, "style": "s", "stylecn": "c"}])"),
       nullptr, true,
       [](const ModelPackReader& r) {
         StyleList list;
         ASSERT_TRUE(r.openEntry(kJsonEntry, 0)->parseStyleList(list));
         EXPECT_EQ(list.count, 5);
         ASSERT_EQ(list.list.size(), 2u);
         EXPECT_EQ(list.list[0].name, "a");
         EXPECT_EQ(list.list[0].uniqueid, 7);
         EXPECT_EQ(list.list[0].binidx, 1);
         EXPECT_EQ(list.list[0].paridx, 2);
         EXPECT_EQ(list.list[0].style, "");
         EXPECT_EQ(list.list[0].stylecn, "");
         EXPECT_EQ(list.list[1].style, "s");
         EXPECT_EQ(list.list[1].stylecn, "c");
       }},
      {"a style list stored plain", ModelPackWriter().add(kJsonEntry, R"({"count": 0})", kPlain), nullptr, true,
       [](const ModelPackReader& r) {
         StyleList list;
         EXPECT_FALSE(r.openEntry(kJsonEntry, 0)->parseStyleList(list));
       }},
      {"a numeric style name", styles(R"([{"name": 1, "uniqueid": 7, "binidx": 0, "paridx": 0}])"), nullptr, true,
       styleError("type must be string, but is number")},
      {"a boolean style id", styles(R"([{"name": "a", "uniqueid": true, "binidx": 0, "paridx": 0}])"), nullptr, true,
       styleError("type must be number, but is boolean")},
      {"a style list that is not an array", styles(R"({"a": 1})"), nullptr, true,
       styleError("cannot use operator[] with a numeric argument with object")},
      {"a style that is not an object", styles("[3]"), nullptr, true,
       styleError("cannot use operator[] with a string argument with number")},
      // Nesting past what requests may: refused before a document is built,
      // in the style list as in the index.
      {"a style list nested 65 deep",
       styles(R"([{"name": "a", "uniqueid": 7, "binidx": 0, "paridx": 0, "x": )" + std::string(62, '[') +
              std::string(62, ']') + "}]"),
       nullptr, true, styleError("nests deeper than 64")},
      {"an index nested 65 deep", styles(std::string(64, '[') + std::string(64, ']')), nullptr, true,
       [](const ModelPackReader& r) { EXPECT_THROW(r.readIndex(), nlohmann::json::parse_error); }},
      {"an index nested 64 deep", styles(std::string(63, '[') + std::string(63, ']')), nullptr, true,
       [](const ModelPackReader& r) { EXPECT_EQ(r.readIndex()["json"]["count"], 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelPackFields fields = c.pack.fields();
    if (c.alter) c.alter(fields);
    ModelPackReader reader = openPack(c.pack, fields);
    ASSERT_EQ(opened_, c.opens);
    if (c.check) c.check(reader);
  }
}

TEST_F(ModelPackReaderTest, UnscramblingTwiceGivesBackTheBytes) {
  std::string bytes(100, '\0');
  for (std::size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 37);
  std::string once = bytes;
  scrambleEntryBytes(once.data(), once.size());
  EXPECT_EQ(static_cast<std::uint8_t>(once[0] ^ bytes[0]), kScrambleMaskedByte);
  EXPECT_EQ(static_cast<std::uint8_t>(once[1] ^ bytes[1]), kScrambleOtherByte);
  EXPECT_EQ(static_cast<std::uint8_t>(once[12] ^ bytes[12]), kScrambleMaskedByte);  // remainder 5
  std::string twice = once;
  scrambleEntryBytes(twice.data(), twice.size());
  EXPECT_EQ(twice, bytes);
}

TEST_F(ModelPackReaderTest, PacksOfEveryShapeReadBackByteForByte) {
  std::mt19937 rng(1234);
  const auto randomBytes = [&](std::size_t n) {
    std::string s(n, '\0');
    for (char& ch : s) ch = static_cast<char>(rng());
    return s;
  };
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    ModelPackWriter writer;
    writer.headerExtra(randomBytes(rng() % 40));
    std::vector<std::string> data;
    const int count = static_cast<int>(rng() % 7);
    for (int i = 0; i < count; i++) {
      const std::size_t size = round == 0 && i == 0 ? 65536 : rng() % 3 == 0 ? 0 : rng() % 65537;
      data.push_back(randomBytes(size));
      writer.add(static_cast<int>(rng() % 3), data.back(), rng() % 2 == 0, randomBytes(rng() % 20));
    }
    const ModelPackFields fields = writer.fields();
    ModelPackReader reader = openPack(writer);
    ASSERT_TRUE(opened_);
    EXPECT_EQ(reader.header().entryCount, count);
    EXPECT_EQ(reader.header().fileSize, std::filesystem::file_size(path_));
    ASSERT_EQ(reader.entries().size(), data.size());
    int seen[3] = {0, 0, 0};
    for (int i = 0; i < count; i++) {
      const ModelPackEntry& record = reader.entries()[i];
      EXPECT_EQ(record.offset, fields.records[i].offset);
      auto entry = reader.openEntry(static_cast<int>(record.type), seen[record.type]++);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->inMemory(), record.storage == kScrambledStorage);
      if (entry->inMemory()) {
        EXPECT_EQ(std::string(entry->data(), data[i].size()), data[i]);
        EXPECT_EQ(entry->data()[data[i].size()], '\0');
      } else {
        EXPECT_EQ(ftello(entry->file()), static_cast<off_t>(record.offset));
      }
      EXPECT_EQ(entry->bytes(), data[i]);
    }
  }
}

// Every header field, and every field of the last record, at 0, 1, its
// largest value and one past its valid range; the other records stay sound.
TEST_F(ModelPackReaderTest, FieldsOutOfRangeAreRefused) {
  ModelPackWriter writer;
  writer.headerExtra("hx")
      .add(kJsonEntry, R"({"list": [{"uniqueid": 1, "binidx": 0, "paridx": 0}]})", kScrambled, "e")
      .add(kParamEntry, test::mixNet().param_text(), kPlain)
      .add(kWeightsEntry, test::weightBytes(test::mixNet()), kScrambled);
  const ModelPackFields sound = writer.fields();
  const std::uint64_t fileSize = sound.header.fileSize;
  const ModelPackEntry& last = sound.records.back();
  constexpr std::uint32_t u32max = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t u64max = std::numeric_limits<std::uint64_t>::max();
  enum Entry { kNoEntry, kEntry };
  struct Case {
    const char* field;
    std::uint64_t value;
    bool opens;
    Entry lastEntry = kNoEntry;  // whether the last record still gives an entry
  };
  const std::vector<Case> header = {
      {"headerSize", 0, false},
      {"headerSize", 1, false},
      {"headerSize", u32max, false},
      {"headerSize", 27, false},
      {"headerSize", fileSize, false},
      {"version", 0, false},
      {"version", 1, true, kEntry},
      {"version", u32max, false},
      {"version", 2, false},
      {"fileSize", 0, false},
      {"fileSize", 1, false},
      {"fileSize", u64max, false},
      {"fileSize", fileSize + 1, false},
      {"entryCount", 0, true},
      {"entryCount", 1, true},
      {"entryCount", 0x7fffffff, false},
      {"entryCount", 4, false},
      {"entryCount", u32max, true},  // negative: no records
  };
  const std::vector<Case> record = {
      {"recordSize", 0, false},       {"recordSize", 1, false},
      {"recordSize", u32max, false},  {"recordSize", 35, false},
      {"recordSize", 37, false},      {"recordSize", fileSize - (last.offset - 36) + 1, false},
      {"type", 0, true, kEntry},      {"type", 1, true, kEntry},
      {"type", u32max, true, kEntry}, {"type", 3, true, kEntry},
      {"reserved1", 1, true, kEntry}, {"reserved1", u32max, true, kEntry},
      {"reserved2", 1, true, kEntry}, {"reserved2", u32max, true, kEntry},
      {"storage", 0, true, kEntry},   {"storage", 1, true, kEntry},
      {"storage", u32max, true},      {"storage", 2, true},
      {"size", 0, true, kEntry},      {"size", 1, true, kEntry},
      {"size", u64max, false},        {"size", last.size + 1, false},
      {"offset", 0, true, kEntry},    {"offset", 1, true, kEntry},
      {"offset", u64max, false},      {"offset", fileSize - last.size + 1, false},
      {"offset", u64max - 10, false},
  };
  const auto check = [&](const Case& c, const ModelPackFields& fields) {
    SCOPED_TRACE(std::string(c.field) + " = " + std::to_string(c.value));
    const std::string bytes = writer.bytes(fields);
    EXPECT_EQ(test::exerciseModelPack(path_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), c.opens);
    ModelPackReader reader;
    if (!reader.open(path_) || reader.entries().size() != 3) return;
    const auto& entries = reader.entries();
    const int lastType = static_cast<int>(entries.back().type);
    const int position = static_cast<int>(std::count_if(
        entries.begin(), entries.end() - 1, [&](const ModelPackEntry& e) { return e.type == entries.back().type; }));
    EXPECT_EQ(reader.openEntry(lastType, position) != nullptr, c.lastEntry == kEntry);
  };
  for (const Case& c : header) {
    ModelPackFields f = sound;
    const std::string name = c.field;
    if (name == "headerSize") f.header.headerSize = static_cast<std::uint32_t>(c.value);
    if (name == "version") f.header.version = static_cast<std::uint32_t>(c.value);
    if (name == "fileSize") f.header.fileSize = c.value;
    if (name == "entryCount") f.header.entryCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.value));
    check(c, f);
  }
  for (const Case& c : record) {
    ModelPackFields f = sound;
    ModelPackEntry& r = f.records.back();
    const std::string name = c.field;
    if (name == "recordSize") r.recordSize = static_cast<std::uint32_t>(c.value);
    if (name == "type") r.type = static_cast<std::uint32_t>(c.value);
    if (name == "reserved1") r.reserved1 = static_cast<std::uint32_t>(c.value);
    if (name == "reserved2") r.reserved2 = static_cast<std::uint32_t>(c.value);
    if (name == "storage") r.storage = static_cast<std::uint32_t>(c.value);
    if (name == "size") r.size = c.value;
    if (name == "offset") r.offset = c.value;
    check(c, f);
  }
  // The sum of a large offset and size wraps in 64 bits.
  ModelPackFields wrapped = sound;
  wrapped.records.back().offset = u64max - 4;
  wrapped.records.back().size = 10;
  check({"offset + size wraps", 0, false}, wrapped);
}

// The pack is sparse: its header's zero bytes take no room on disk.
TEST_F(ModelPackReaderTest, EntriesPast2GiBAreRead) {
  const tools::NetWriter net = test::mixNet();
  ModelPackWriter writer;
  writer.headerExtra("", (std::uint64_t(1) << 31) + 12345)
      .add(kJsonEntry, R"({"list": [{"uniqueid": 9, "binidx": 0, "paridx": 0}]})", kScrambled)
      .add(kParamEntry, net.param_text(), kPlain)
      .add(kWeightsEntry, test::weightBytes(net), kPlain);
  ModelPackReader reader = openPack(writer);
  ASSERT_TRUE(opened_);
  EXPECT_GT(reader.entries().back().offset, std::uint64_t(1) << 31);
  nn::Net loaded;
  ASSERT_TRUE(loadParamEntry(loaded, reader.openModelEntry(kParamEntry, 9)));
  ASSERT_TRUE(loadWeightsEntry(loaded, reader.openModelEntry(kWeightsEntry, 9)));
  test::expectMixNetOutput(test::runMixNet(loaded));
}

// An entry declaring more than is ever read whole: the pack is sparse, so
// its bytes are all there, as zeros, and reading them would succeed.
TEST_F(ModelPackReaderTest, EntriesPastTheWholeReadBoundAreNotReadWhole) {
  for (const bool scrambled : {kScrambled, kPlain}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    ModelPackWriter writer;
    writer.add(kJsonEntry, "{}", scrambled);
    ModelPackFields fields = writer.fields();
    const std::uint64_t grown = kMaxWholeEntryBytes + 1 - fields.records.back().size;
    fields.records.back().size += grown;
    fields.header.fileSize += grown;
    ASSERT_TRUE(writer.save(path_, fields));
    std::filesystem::resize_file(path_, fields.header.fileSize);
    ModelPackReader reader;
    ASSERT_TRUE(reader.open(path_));
    const std::shared_ptr<QuorixModelData> entry = reader.openEntry(kJsonEntry, 0);
    // A plain entry is read from the file piece by piece, never whole.
    if (scrambled) {
      EXPECT_EQ(entry, nullptr);
    } else {
      ASSERT_NE(entry, nullptr);
      EXPECT_FALSE(entry->bytes());
    }
  }
}

TEST_F(ModelPackReaderTest, TwoEntriesReadFromTwoThreads) {
  std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  for (std::size_t i = 0; i < a.size(); i += 4096) a[i] = static_cast<char>(i >> 12), b[i] = static_cast<char>(i >> 11);
  ModelPackReader reader = openPack(ModelPackWriter().add(kWeightsEntry, a, kPlain).add(kWeightsEntry, b, kPlain));
  ASSERT_TRUE(opened_);
  auto first = reader.openEntry(kWeightsEntry, 0), second = reader.openEntry(kWeightsEntry, 1);
  ASSERT_TRUE(first && second);
  int sameA = 0, sameB = 0;
  std::thread ta([&] {
    for (int i = 0; i < 20; i++) sameA += first->bytes() == a;
  });
  std::thread tb([&] {
    for (int i = 0; i < 20; i++) sameB += second->bytes() == b;
  });
  ta.join();
  tb.join();
  EXPECT_EQ(sameA, 20);
  EXPECT_EQ(sameB, 20);
}

}  // namespace
}  // namespace zenko
