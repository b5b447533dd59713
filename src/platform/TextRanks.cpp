/*
 * Turns text keys into small integer ranks. TextRanks gives each text the 1-based position of its
 * distinct value in CompareTexts order, and 0 to a missing text. StableOrderByRanks then sorts row
 * positions by one or more such rank vectors, comparing integers only.
 */
#include "platform/TextRanks.h"

#include "platform/FieldValue.h"

#include <QHash>

#include <algorithm>

std::vector<int> TextRanks(const std::vector<std::optional<QStringView>>& texts) {
    QHash<QStringView, int> distinctIndex;
    std::vector<QStringView> distinct;
    std::vector<int> ranks;
    ranks.reserve(texts.size());
    for (const std::optional<QStringView>& text : texts) {
        // Until the sort below, each entry holds the index of its text among the distinct texts in
        // first-seen order, or -1 for a missing text.
        if (!text) {
            ranks.push_back(-1);
            continue;
        }
        const auto found = distinctIndex.constFind(*text);
        if (found != distinctIndex.constEnd()) {
            ranks.push_back(*found);
            continue;
        }
        ranks.push_back(int(distinct.size()));
        distinctIndex.insert(*text, int(distinct.size()));
        distinct.push_back(*text);
    }
    std::vector<int> byText(distinct.size());
    for (int i = 0; i < int(byText.size()); ++i)
        byText[size_t(i)] = i;
    std::sort(byText.begin(), byText.end(), [&distinct](int a, int b) {
        return FieldValue::CompareTexts(distinct[size_t(a)], distinct[size_t(b)]) < 0;
    });
    std::vector<int> rankOfDistinct(distinct.size());
    for (int position = 0; position < int(byText.size()); ++position)
        rankOfDistinct[size_t(byText[size_t(position)])] = position + 1;
    for (int& rank : ranks)
        rank = rank < 0 ? 0 : rankOfDistinct[size_t(rank)];
    return ranks;
}

std::vector<int> StableOrderByRanks(const std::vector<std::vector<int>>& ranks, size_t count) {
    std::vector<int> order(count);
    for (int i = 0; i < int(count); ++i)
        order[size_t(i)] = i;
    // Every key vector must hold at least count entries. Earlier keys decide, and later ones only
    // break ties.
    std::stable_sort(order.begin(), order.end(), [&ranks](int a, int b) {
        for (const std::vector<int>& key : ranks) {
            if (key[size_t(a)] != key[size_t(b)])
                return key[size_t(a)] < key[size_t(b)];
        }
        return false;
    });
    return order;
}
