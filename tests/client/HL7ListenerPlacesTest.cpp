// Which connection gives up its place to a newcomer: the one that has gone longest without delivering a
// frame, counted from when it was accepted (not from when its thread got to it), never one that is
// delivering, and within the newcomer's own address once that address holds its share.
#include "client/HL7ListenerPlaces.h"
#include "net/Socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace hv {
namespace {

using namespace std::chrono_literals;
using TClock = TListenerPlaces::TClock;

struct TConnSpec {
    std::string Address;
    int AcceptedMs = 0;     // after the start of the row
    bool Busy = false;      // delivering a frame when the newcomer comes
    bool Delivered = false; // delivered a frame after the newcomer was accepted
};

struct TPlacesCase {
    const char* Name;
    size_t MaxPlaces, MaxPerAddress;
    std::vector<TConnSpec> Present; // admitted in this order
    TConnSpec Newcomer;
    int GivenUp;         // index into Present, -1 for none
    const char* Refusal; // "" when the newcomer gets a place
};

void PrintTo(const TPlacesCase& c, std::ostream* os) {
    *os << c.Name;
}

class HL7ListenerPlaces : public ::testing::TestWithParam<TPlacesCase> {};

TEST_P(HL7ListenerPlaces, TheLongestWithoutAFrameMakesRoom) {
    const TPlacesCase& c = GetParam();
    TListenerPlaces places(c.MaxPlaces, c.MaxPerAddress);
    const TClock::time_point start = TClock::now() - 1h;
    struct TEnd {
        TSocket Ours;
        int Peer = -1;
        TListenerPlaces::TPlaceRef Place;
        ~TEnd() {
            if (Peer >= 0)
                ::close(Peer);
        }
    };
    std::vector<TEnd> ends(c.Present.size() + 1);
    for (auto& e : ends) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        e.Ours = TSocket(fds[0]);
        e.Peer = fds[1];
    }
    std::string givenUp, refusal;
    for (size_t i = 0; i < c.Present.size(); ++i) {
        const TConnSpec& p = c.Present[i];
        ends[i].Place = places.Admit(p.Address, ends[i].Ours, start + std::chrono::milliseconds(p.AcceptedMs),
                                     givenUp, refusal);
        ASSERT_TRUE(ends[i].Place) << refusal;
    }
    for (size_t i = 0; i < c.Present.size(); ++i) {
        if (c.Present[i].Busy) {
            ASSERT_TRUE(places.BeginWork(ends[i].Place));
        }
        if (c.Present[i].Delivered) {
            ASSERT_TRUE(places.BeginWork(ends[i].Place));
            places.EndWork(ends[i].Place);
        }
    }

    TEnd& newcomer = ends.back();
    newcomer.Place = places.Admit(c.Newcomer.Address, newcomer.Ours,
                                  start + std::chrono::milliseconds(c.Newcomer.AcceptedMs), givenUp, refusal);

    EXPECT_EQ(newcomer.Place == nullptr, *c.Refusal != '\0');
    if (!newcomer.Place) {
        EXPECT_EQ(refusal, c.Refusal);
    }
    EXPECT_EQ(givenUp, c.GivenUp < 0 ? "" : c.Present[static_cast<size_t>(c.GivenUp)].Address);
    for (size_t i = 0; i < c.Present.size(); ++i) {
        char byte;
        const bool closed = ::recv(ends[i].Peer, &byte, 1, MSG_DONTWAIT) == 0; // shut down: end of stream
        EXPECT_EQ(closed, static_cast<int>(i) == c.GivenUp) << "connection " << i;
        if (!c.Present[i].Busy) { // a place given up takes no frame any more
            EXPECT_EQ(places.BeginWork(ends[i].Place), static_cast<int>(i) != c.GivenUp)
                << "connection " << i;
        }
    }
    EXPECT_EQ(places.Count(), c.Present.size() + (newcomer.Place ? 1 : 0) - (c.GivenUp < 0 ? 0 : 1));
}

const TPlacesCase kPlacesCases[] = {
    {"RoomLeft", 3, 3, {{"10.0.0.1", 0}, {"10.0.0.2", 10}}, {"10.0.0.3", 20}, -1, ""},
    // The second connection's thread admitted it after the third's, but it was accepted first.
    {"AcceptedFirstAdmittedLast",
     3,
     3,
     {{"10.0.0.1", 20}, {"10.0.0.2", 30}, {"10.0.0.3", 10}},
     {"10.0.0.4", 40},
     2,
     ""},
    {"DeliveringIsKept", 2, 2, {{"10.0.0.1", 0, true}, {"10.0.0.2", 10}}, {"10.0.0.3", 20}, 1, ""},
    {"ADeliveredFrameMakesANewStart",
     2,
     2,
     {{"10.0.0.1", 0, false, true}, {"10.0.0.2", 10}},
     {"10.0.0.3", 20},
     1,
     ""},
    {"AllDeliveringRefused",
     2,
     2,
     {{"10.0.0.1", 0, true}, {"10.0.0.2", 10, true}},
     {"10.0.0.3", 20},
     -1,
     "Too many connections (2)"},
    // An address at its share gives up one of its own, however old the others are.
    {"ShareTakenFromTheSameAddress",
     4,
     2,
     {{"10.0.0.9", 0}, {"10.0.0.1", 10}, {"10.0.0.1", 20}},
     {"10.0.0.1", 30},
     1,
     ""},
    {"ShareAllDeliveringRefused",
     4,
     1,
     {{"10.0.0.9", 0}, {"10.0.0.1", 10, true}},
     {"10.0.0.1", 20},
     -1,
     "Too many connections from 10.0.0.1 (1)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HL7ListenerPlaces, ::testing::ValuesIn(kPlacesCases),
                         [](const ::testing::TestParamInfo<TPlacesCase>& info) { return info.param.Name; });

} // namespace
} // namespace hv
