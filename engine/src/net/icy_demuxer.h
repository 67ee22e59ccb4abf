// Splits an ICY (SHOUTcast/Icecast) response body into audio bytes and metadata blocks.
//
// With a metadata interval n > 0 the body is: n audio bytes, one length byte L, L * 16 bytes of
// metadata text (padded with NULs), n audio bytes, and so on. An interval of 0 or less means the
// body is audio only. Blocks cut short by the end of the data are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vornaudio::detail {

class IcyDemuxer {
public:
    explicit IcyDemuxer(long long metaInterval = 0);

    // Feeds the next bytes of the body. audio(data, size) receives each run of audio bytes in
    // order; meta(text) receives each complete metadata block that is not empty, as text up to
    // its first NUL.
    template <typename AudioFn, typename MetaFn>
    void feed(const std::uint8_t* data, std::size_t size, AudioFn&& audio, MetaFn&& meta)
    {
        while (size > 0) {
            switch (state_) {
            case State::Audio: {
                std::size_t run = size;
                if (interval_ > 0 && static_cast<unsigned long long>(run) > remaining_)
                    run = static_cast<std::size_t>(remaining_);
                if (run > 0)
                    audio(data, run);
                data += run;
                size -= run;
                if (interval_ > 0) {
                    remaining_ -= run;
                    if (remaining_ == 0)
                        state_ = State::Length;
                }
                break;
            }
            case State::Length:
                remaining_ = static_cast<unsigned long long>(*data) * 16;
                ++data;
                --size;
                block_.clear();
                if (remaining_ == 0) {
                    state_ = State::Audio;
                    remaining_ = static_cast<unsigned long long>(interval_);
                } else {
                    state_ = State::Meta;
                }
                break;
            case State::Meta: {
                std::size_t take = size;
                if (static_cast<unsigned long long>(take) > remaining_)
                    take = static_cast<std::size_t>(remaining_);
                block_.append(reinterpret_cast<const char*>(data), take);
                data += take;
                size -= take;
                remaining_ -= take;
                if (remaining_ == 0) {
                    std::string text = block_.substr(0, block_.find('\0'));
                    block_.clear();
                    state_ = State::Audio;
                    remaining_ = static_cast<unsigned long long>(interval_);
                    if (!text.empty())
                        meta(std::move(text));
                }
                break;
            }
            }
        }
    }

    long long interval() const { return interval_; }

    // The value of an "icy-metaint" header: a decimal number; anything else gives 0 (no metadata).
    static long long parseInterval(const std::string& value);

private:
    enum class State { Audio, Length, Meta };
    long long interval_ = 0;
    State state_ = State::Audio;
    unsigned long long remaining_ = 0;
    std::string block_;
};

} // namespace vornaudio::detail
