#pragma once

#include <QStringView>

#include <optional>
#include <vector>

// Sorting many rows by text keys through the ranks of their texts, which compare much faster
// than the texts themselves.

// For each text its rank in the order FieldValue::CompareTexts gives: NULL first, equal texts
// sharing a rank. Only the distinct texts are sorted, so rows of few distinct values cost a
// hash each instead of their share of a sort.
std::vector<int> TextRanks(const std::vector<std::optional<QStringView>>& texts);

// The positions 0 to count - 1 ordered by their ranks, key by key (ranks[k][position]);
// positions of equal ranks keep their order.
std::vector<int> StableOrderByRanks(const std::vector<std::vector<int>>& ranks, size_t count);
