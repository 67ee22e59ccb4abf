// Finding playlist rows by part of their text, as the search window does. Pure functions on
// the row texts the playlist shows. Any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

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

} // namespace vorn
