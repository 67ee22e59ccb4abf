// Finding playlist rows by part of their text, as the search window does. Pure functions on
// the row texts the playlist shows. Any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <vector>

namespace vorn {

// True when needle occurs in text with the letters A to Z compared without regard to case.
// Every other character, accented letters included, must be the same ("É" does not find "é",
// "ss" does not find "ß"), so a search is a plain, predictable substring test. An empty needle
// matches nothing.
bool searchMatches(QStringView text, QStringView needle);

// Row texts laid one after another in one buffer. Searching them reads memory in order, which
// for 100,000 rows is several times faster than following each row's own allocation.
class PackedRows {
public:
    void clear();
    void reserve(qsizetype rows, qsizetype characters);
    void append(QStringView row);
    qsizetype count() const { return static_cast<qsizetype>(starts_.size()) - 1; }
    QStringView row(qsizetype i) const
    {
        return QStringView(text_).sliced(starts_[static_cast<std::size_t>(i)],
            starts_[static_cast<std::size_t>(i) + 1] - starts_[static_cast<std::size_t>(i)]);
    }

private:
    QString text_;
    std::vector<qsizetype> starts_ { 0 };
};

// The rows (their indices, in order) that the search text finds; every row when the search text
// is empty. Allocates nothing per row: one pass over the texts in place.
std::vector<int> searchHits(const QStringList& rows, QStringView needle);
std::vector<int> searchHits(const PackedRows& rows, QStringView needle);

// One search over packed rows done a slice at a time, so that the thread that shows the hits can
// handle input between slices: with a million rows one pass takes longer than a frame, and a key
// typed meanwhile must not wait for it. The hits come in row order, each slice appending to them.
//
// A search whose text contains the text of the last finished search (letters A-Z folded) looks
// only at that search's hits: every row the longer text finds, the shorter one found too. So
// typing on after the first characters reads a few rows instead of all of them.
class SearchNeedle;
class SlicedSearch {
public:
    SlicedSearch();
    ~SlicedSearch();
    SlicedSearch(const SlicedSearch&) = delete;
    SlicedSearch& operator=(const SlicedSearch&) = delete;

    // Begins a search for needle over rows (which must stay unchanged and alive until the search
    // is finished or begun again); a search still running is dropped. rowsChanged says that the
    // rows differ from those of the last search, whose hits then cannot narrow this one.
    void begin(const PackedRows& rows, QStringView needle, bool rowsChanged);
    // Looks at up to maxRows more rows (at least one), appending the hits among them. Returns
    // true once every row has been looked at.
    bool advance(qsizetype maxRows);
    bool finished() const { return next_ >= candidateCount(); }
    const std::vector<int>& hits() const { return hits_; }

private:
    qsizetype candidateCount() const;

    const PackedRows* rows_ = nullptr;
    std::unique_ptr<SearchNeedle> needle_;
    std::vector<int> hits_;
    // The rows still to look at: indices into rows_, or every row when allRows_.
    std::vector<int> candidates_;
    bool allRows_ = true;
    qsizetype next_ = 0;
    // The text and hits of the last search that ran to its end, to narrow the next one.
    QString doneNeedle_;
    std::vector<int> doneHits_;
    bool haveDone_ = false;
};

} // namespace vorn
