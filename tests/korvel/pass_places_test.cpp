// SPDX-License-Identifier: BSD-2-Clause
// The second pass's store of places on the fake machine: the places handed back in the order
// of their texts, whether they were sorted in memory or in runs, by one thread or two.
#include "pass_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fake_machine.h"

namespace {

using testing_support::FakeMachine;

// A place as the survey orders it: its name's rank and spelling, then its location's text.
using Shown = std::pair<uint64_t, std::string>;

Shown shown(const korvel::PlaceOrder& order, const korvel::Place& place) {
    Shown text{place.name, ""};
    order.append_location(text.second, place);
    return text;
}

// Many places of a few hundred names, some of them in files whose fields begin one another's
// and some on lines wider than their columns, so that only their texts can order them.
TEST(PassPlaces, HandsThePlacesBackInTheOrderOfTheirTexts) {
    const std::vector<std::string_view> fields = {
        "B.C", "A.C", "SRC\\LONGER.C", "SRC\\LONGER.C1", "SRC\\LONGER.C12", "Z.H", "SRC\\X.C"};
    korvel::PlaceOrder order(fields);
    std::mt19937 random(7);
    std::vector<korvel::Place> places;
    for (int k = 0; k < 60000; ++k) {
        uint64_t rank = random() % (k < 30000 ? 300 : 3);
        uint64_t mask = random() % 3;
        uint64_t line = random() % 5 == 0 ? 999990 + random() % 20 : 1 + random() % 2000;
        places.push_back(order.place(rank << 32 | mask, static_cast<uint32_t>(random() % 7), line));
    }
    std::vector<Shown> expected;
    for (const korvel::Place& place : places) expected.push_back(shown(order, place));
    std::sort(expected.begin(), expected.end());
    struct Case {
        size_t budget;
        size_t threads;
    };
    for (Case each :
         {Case{size_t{1} << 24, 1}, Case{size_t{1} << 24, 2}, Case{500000, 2}, Case{20000, 1}}) {
        SCOPED_TRACE("budget " + std::to_string(each.budget));
        FakeMachine machine;
        korvel::PlaceStore store(machine, "KORVEL.P", each.budget, each.threads);
        store.set_order(order);
        for (size_t at = 0; at < places.size(); at += 1000) {
            size_t count = std::min<size_t>(1000, places.size() - at);
            ASSERT_FALSE(store.add(std::span(places).subspan(at, count)));
        }
        ASSERT_FALSE(store.start_reading());
        std::vector<Shown> read;
        while (const korvel::Place* place = store.next()) read.push_back(shown(order, *place));
        ASSERT_FALSE(store.failure());
        ASSERT_EQ(read.size(), expected.size());
        for (size_t k = 0; k < read.size(); ++k) {
            ASSERT_EQ(read[k], expected[k]) << "place " << k;
        }
    }
}

}  // namespace
