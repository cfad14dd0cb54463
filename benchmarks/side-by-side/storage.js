// The local-storage workload of the side-by-side benchmark, the same
// JavaScript in the program (sys.localStorage) and in the browser
// (window.localStorage), through `host.storage`. At each size the store is
// filled with that many keys and each operation is timed per call, as the
// median of three rounds of `calls` calls after a warm-up; keys and indices
// are spread over the whole store. A read is warmed up until its loop runs as
// optimised code in both engines (100 000 calls and a quarter of a second,
// or one second at most): what is timed is then the call itself, not the
// interpreter running a cold loop around it, which in the program's V8 costs
// more than the call (0.3-3 us a turn for the key's concatenation alone).
// V8 makes the optimised code on another thread, and 100 000 calls of the
// cheapest read take 5 ms, which is sometimes less than that takes. A write costs far more than its
// loop, and warms up with one round, so that the store's size stays known;
// replacing is also timed over long rounds, which in the program include the
// writes' saves to the database (Chromium makes its saves on another thread).
// What the reads return is summed as a small integer, which costs neither
// engine an allocation (a sum past 2^31 would cost each turn one).

(function () {
  var rounds = 3;
  var storage = host.storage;
  var value = '{"score":1200,"lv":4}';

  function median(values) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    return sorted[sorted.length >> 1];
  }

  function perCall(name, calls, warmUpCalls, body, next) {
    var times = [];
    var start = host.now();
    // A read's loop runs until both its calls and its quarter of a second
    // are done, or for one second at most.
    var shortest = warmUpCalls > calls ? 250 : 0;
    function warming(done) {
      var spent = host.now() - start;
      return done === 0 || (spent < 1000 && (done < warmUpCalls || spent < shortest));
    }
    for (var done = 0; warming(done); done += calls) body(calls);
    function round() {
      var t0 = host.now();
      body(calls);
      times.push((host.now() - t0) * 1000 / calls);
      if (times.length < rounds) host.nextFrame(round);
      else { host.report(name, median(times), "us"); host.nextFrame(next); }
    }
    host.nextFrame(round);
  }

  function sizeRows(size, next) {
    storage.clear();
    for (var i = 0; i < size; i++) storage.setItem("k" + i, value);
    var spread = 0, fresh = 0, removed = 0, sink = 0;
    function spreadIndex() { spread = (spread + 7919) % size; return spread; }
    var label = " at " + size + " keys, us/call";
    var rows = [
      ["setItem, a new key" + label, 200, 200, function (n) {
        for (var i = 0; i < n; i++) storage.setItem("new" + fresh++, value);
      }],
      ["removeItem" + label, 200, 200, function (n) {
        for (var i = 0; i < n; i++) storage.removeItem("new" + removed++);
      }],
      ["setItem, replacing a key" + label, 200, 200, function (n) {
        for (var i = 0; i < n; i++) storage.setItem("k" + spreadIndex(), value);
      }],
      // A game that keeps writing pays, in the program, for the batches in
      // which its writes reach the database: rounds this long include them.
      ["setItem, replacing a key, 20000 in a row" + label, 20000, 20000, function (n) {
        for (var i = 0; i < n; i++) storage.setItem("k" + spreadIndex(), value);
      }],
      ["getItem" + label, 20000, 100000, function (n) {
        for (var i = 0; i < n; i++) sink = (sink + storage.getItem("k" + spreadIndex()).length) | 0;
      }],
      ["key(i)" + label, 20000, 100000, function (n) {
        for (var i = 0; i < n; i++) sink = (sink + storage.key(spreadIndex()).length) | 0;
      }],
      ["length" + label, 20000, 100000, function (n) {
        for (var i = 0; i < n; i++) sink = (sink + storage.length) | 0;
      }],
    ];
    var k = 0;
    (function step() {
      if (k === rows.length) {
        if (storage.length !== size) host.report("store size after the rows at " + size, "wrong: " + storage.length);
        return next(sink);
      }
      var row = rows[k++];
      perCall(row[0], row[1], row[2], row[3], step);
    })();
  }

  var sizes = [200, 20000, 100000];
  var s = 0;
  host.nextFrame(function nextSize() {
    if (s === sizes.length) {
      storage.clear();
      return host.done();
    }
    sizeRows(sizes[s++], function () { host.nextFrame(nextSize); });
  });
})();
