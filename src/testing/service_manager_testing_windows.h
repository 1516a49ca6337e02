#pragma once
// What the tests that have Wine's service control manager run this program as a service share.

namespace tarnwick::testing {

// Returns once the service control manager takes service starts reliably; at most three minutes after the
// first call, and at once after that.
//
// Wine's manager goes on starting services of its own for a while after a prefix starts: over a minute for a
// prefix just created, which moreover runs two managers that take turns at answering new connections. A
// process of this program that connects meanwhile may be handed a starting service's pipe, one started by
// hand included. So the tests begin once a start has gone through in full several times in a row, each over
// a new connection: that of a service whose program does not exist, which starts nothing.
void awaitServiceManagerReady();

// Whether this program runs under Wine rather than Windows. Wine's service control manager keeps neither a
// delayed start nor failure actions nor the failure-actions flag.
bool runsUnderWine();

}  // namespace tarnwick::testing
