#include <gtest/gtest.h>

#include "engine/quorix_engine.h"
#include "app/my_zenko_wrap.h"
#include "app/zenko_impl.h"

namespace zenko {
namespace {

// Counts what reaches it, so the wrapper's forwarding can be seen.
class CountingFactory final : public IZenkoInterface {
 public:
  explicit CountingFactory(int& releases) : releases_(releases) {}
  int version() override { return 77; }
  int release() override {
    ++releases_;
    delete this;
    return 0;
  }
  IQuoOcr* CreateOcrLite() override { return nullptr; }
  IQuoImgHash* CreateImgHashLite() override { return nullptr; }
  IQuoQuorix* CreateQuorixLite() override { return nullptr; }
  int init() override { return 12; }
  void shutdownGpu() override {}
  void reserved() override {}

 private:
  int& releases_;
};

TEST(MyZenkoWrap, WithoutAFactoryAnswersItsFailureValues) {
  MyZenkoWrap wrap(nullptr);
  EXPECT_FALSE(wrap.holdsFactory());
  EXPECT_EQ(wrap.version(), -1);
  EXPECT_EQ(wrap.init(), -1);
  EXPECT_EQ(wrap.release(), -1);
  EXPECT_EQ(wrap.CreateOcrLite(), nullptr);
  EXPECT_EQ(wrap.CreateImgHashLite(), nullptr);
  EXPECT_EQ(wrap.CreateQuorixLite(), nullptr);
  wrap.shutdownGpu();
  wrap.reserved();
}

TEST(MyZenkoWrap, ForwardsAndReleasesTheFactoryOnce) {
  int releases = 0;
  {
    MyZenkoWrap wrap(new CountingFactory(releases));
    EXPECT_EQ(wrap.version(), 77);
    EXPECT_EQ(wrap.init(), 12);
    EXPECT_EQ(wrap.release(), 0);
    EXPECT_EQ(wrap.release(), -1) << "a second release does nothing";
    EXPECT_EQ(wrap.version(), -1);
  }
  EXPECT_EQ(releases, 1) << "the destructor must not release again";

  { MyZenkoWrap wrap(new CountingFactory(releases)); }
  EXPECT_EQ(releases, 2) << "the destructor releases a factory still held";
}

TEST(ZenkoImpl, MakesEnginesInTheirInitialState) {
  MyZenkoWrap wrap;
  ASSERT_TRUE(wrap.holdsFactory());
  EXPECT_EQ(wrap.version(), 5);
  EXPECT_EQ(wrap.init(), 0);

  IQuoQuorix* engine = wrap.CreateQuorixLite();
  ASSERT_NE(engine, nullptr);
  const auto* quorix = static_cast<QuoQuorix*>(engine);
  EXPECT_EQ(quorix->threads(), 4);
  EXPECT_EQ(quorix->gpu(), -1);
  EXPECT_EQ(engine->modelType(), 0);
  EXPECT_EQ(std::u16string(engine->modelPath()), u"");
  EXPECT_EQ(std::u16string(engine->rootPath()), u"");
  engine->release();

  IQuoOcr* ocr = wrap.CreateOcrLite();
  ASSERT_NE(ocr, nullptr);
  ocr->release();
  IQuoImgHash* imgHash = wrap.CreateImgHashLite();
  ASSERT_NE(imgHash, nullptr);
  imgHash->release();
}

}  // namespace
}  // namespace zenko
