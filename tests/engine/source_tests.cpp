// Stream channels made from a sequential byte source, as network streams make them.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <optional>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

#include "byte_source.h"
#include "channel_table.h"
#include "engine_test_util.h"
#include "vornaudio/engine.h"

using namespace enginetest;
namespace va = vornaudio;

namespace {

// Hands out a file's bytes; reads block while the gate is closed, as a slow network does.
class GatedSource : public va::detail::ByteSource {
public:
    // The test keeps its own pointer to this state, so it can work the gate and still read
    // destroyed after the channel has deleted the source.
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = true;
        bool aborted = false;
        bool destroyed = false;
        std::function<void()> listener;
        std::optional<std::string> meta;
    };

    // The whole file is loaded here, so later reads depend only on the gate. A file that can't be
    // opened leaves no data, and the first read then reports the end.
    GatedSource(const std::string& path, std::shared_ptr<Shared> shared)
        : shared_(std::move(shared))
    {
        std::ifstream in(path, std::ios::binary);
        data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~GatedSource() override
    {
        std::lock_guard lock(shared_->mutex);
        shared_->destroyed = true;
    }

    long read(std::uint8_t* buffer, std::size_t size) override
    {
        std::unique_lock lock(shared_->mutex);
        // Set before the wait gives up the mutex, so starving() sees true just while a read is
        // blocked. With the gate open it flips back under the same lock and is never seen.
        waiting_ = true;
        // An abort has to end the wait too, or a read behind a closed gate would hold its thread
        // for good.
        shared_->cv.wait(lock, [&] { return shared_->open || shared_->aborted; });
        waiting_ = false;
        // An abort wins even when the gate is open, and its -1 stays distinct from the 0 returned
        // at the end of the data.
        if (shared_->aborted)
            return -1;
        // pos_ never passes the size, so the subtraction can't wrap; at the end n is 0.
        const std::size_t n = std::min(size, data_.size() - pos_);
        if (n > 0)
            std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }
    bool starving() const override
    {
        std::lock_guard lock(shared_->mutex);
        return waiting_;
    }
    void abort() override
    {
        {
            // Changing the flag under the mutex keeps a reader from missing the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard lock(shared_->mutex);
            shared_->aborted = true;
        }
        shared_->cv.notify_all();
    }
    std::optional<std::string> metaTag() const override
    {
        std::lock_guard lock(shared_->mutex);
        return shared_->meta;
    }
    std::string mimeType() const override { return "audio/mpeg"; }
    void setMetaListener(std::function<void()> listener) override
    {
        std::lock_guard lock(shared_->mutex);
        shared_->listener = std::move(listener);
    }

private:
    std::shared_ptr<Shared> shared_;
    std::vector<char> data_;
    std::size_t pos_ = 0;
    bool waiting_ = false; // guarded by shared_->mutex
};

void setGate(GatedSource::Shared& s, bool open)
{
    {
        std::lock_guard lock(s.mutex);
        s.open = open;
    }
    s.cv.notify_all();
}

// Calls the listener as the network thread does when new metadata arrives.
void announce(GatedSource::Shared& s, const std::string& meta)
{
    std::function<void()> listener;
    {
        std::lock_guard lock(s.mutex);
        s.meta = meta;
        // The listener is copied and then called without the lock, because a listener that asks
        // for metaTag() would otherwise deadlock on this mutex.
        listener = s.listener;
    }
    if (listener)
        listener();
}

} // namespace

TEST(SourceStreams, PlayWithoutLengthOrSeekingAndEnd)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    auto shared = std::make_shared<GatedSource::Shared>();
    const va::Handle h = va::detail::openStreamFromSource(
        std::make_unique<GatedSource>(fixture("tone.mp3"), shared), va::kBlockStream);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(va::channelType(h), va::ctype::kStreamMp3);
    // A sequential source knows neither its length nor a way back, so length is -1 and even a seek
    // to 0 is refused.
    EXPECT_EQ(va::length(h), -1);
    EXPECT_FALSE(va::setPosition(h, 0));
    EXPECT_FALSE(va::metaTag(h).has_value());
    std::atomic<int> ends { 0 };
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ++ends; });
    ASSERT_TRUE(va::play(h, true));
    ASSERT_TRUE(waitFor([&] { return ends.load() == 1; }));
    EXPECT_NEAR(va::bytesToSeconds(h, va::position(h)), 3.0, 0.1);
    va::freeChannel(h);
    va::closeOutput();
    EXPECT_TRUE(shared->destroyed);
    EXPECT_NEAR(analyse(out.samples()).soundSeconds(), 3.0, 0.1);
}

TEST(SourceStreams, MetadataReachesMetaSyncsUntilTheChannelIsFreed)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    auto shared = std::make_shared<GatedSource::Shared>();
    const va::Handle h = va::detail::openStreamFromSource(
        std::make_unique<GatedSource>(fixture("long.mp3"), shared), va::kBlockStream);
    ASSERT_NE(h, 0u);
    std::atomic<int> metas { 0 };
    ASSERT_NE(va::setSync(h, va::SyncType::Meta, [&](va::Handle ch) {
        EXPECT_EQ(va::metaTag(ch).value_or(""), "StreamTitle='A - B';");
        ++metas;
    }),
        0u);
    ASSERT_TRUE(va::play(h));
    // The listener runs on this thread and the count is checked without waiting, so the sync must
    // have fired by the time announce() returns.
    announce(*shared, "StreamTitle='A - B';");
    EXPECT_EQ(metas.load(), 1);
    EXPECT_EQ(va::metaTag(h).value_or(""), "StreamTitle='A - B';");
    va::freeChannel(h);
    EXPECT_TRUE(shared->destroyed);
    EXPECT_EQ(metas.load(), 1);
}

TEST(SourceStreams, StalledWhileTheSourceStarvesThenPlayingAgain)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    auto shared = std::make_shared<GatedSource::Shared>();
    const va::Handle h = va::detail::openStreamFromSource(
        std::make_unique<GatedSource>(fixture("long.mp3"), shared), va::kBlockStream);
    ASSERT_NE(h, 0u);
    // The gate shuts only after opening, since opening has to read data to tell whether it can be
    // decoded.
    setGate(*shared, false);
    ASSERT_TRUE(va::play(h));
    EXPECT_TRUE(waitFor([&] { return va::state(h) == va::State::Stalled; }));
    EXPECT_EQ(va::level(h), va::kNoLevel);
    setGate(*shared, true);
    EXPECT_TRUE(waitFor([&] { return va::state(h) == va::State::Playing; }));
    // Freeing while a read blocks returns: the source is aborted first.
    setGate(*shared, false);
    // Waiting for the stall ensures that the source is starving when the channel is freed.
    EXPECT_TRUE(waitFor([&] { return va::state(h) == va::State::Stalled; }));
    EXPECT_TRUE(va::freeChannel(h));
    EXPECT_TRUE(shared->destroyed);
}

TEST(SourceStreams, UndecodableDataGivesNoChannelAndFreesTheSource)
{
    DiskOutput out;
    ASSERT_TRUE(out.open());
    // One file ends at the first read, the other delivers bytes that are no audio; both must give
    // handle 0 and release the source.
    for (const char* file : { "empty.mp3", "textfile.mp3" }) {
        SCOPED_TRACE(file);
        auto shared = std::make_shared<GatedSource::Shared>();
        EXPECT_EQ(va::detail::openStreamFromSource(
                      std::make_unique<GatedSource>(fixture(file), shared), va::kBlockStream),
            0u);
        EXPECT_TRUE(shared->destroyed);
    }
    EXPECT_EQ(va::detail::openStreamFromSource(nullptr, 0), 0u);
}
