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

// The rows (their indices, in order) that the search text finds; every row when the search text
// is empty. Allocates nothing per row: one pass over the texts in place.
std::vector<int> searchHits(const QStringList& rows, QStringView needle);

} // namespace vorn
