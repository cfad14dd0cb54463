// The local-storage workload of the side-by-side benchmark, the same
// JavaScript in the program (sys.localStorage) and in the browser
// (window.localStorage), through `host.storage`. At each size the store is
// filled with that many keys and each operation is timed per call, as the
// median of three rounds of `calls` calls after a warm-up round; keys and
// indices are spread over the whole store.

(function () {
  var rounds = 3;
  var storage = host.storage;
  var value = '{"score":1200,"lv":4}';

  function median(values) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    return sorted[sorted.length >> 1];
  }

  function perCall(name, calls, body, next) {
    var times = [];
    body(calls);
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
      ["setItem, a new key" + label, 200, function (n) {
        for (var i = 0; i < n; i++) storage.setItem("new" + fresh++, value);
      }],
      ["removeItem" + label, 200, function (n) {
        for (var i = 0; i < n; i++) storage.removeItem("new" + removed++);
      }],
      ["setItem, replacing a key" + label, 200, function (n) {
        for (var i = 0; i < n; i++) storage.setItem("k" + spreadIndex(), value);
      }],
      ["getItem" + label, 2000, function (n) {
        for (var i = 0; i < n; i++) sink += storage.getItem("k" + spreadIndex()).length;
      }],
      ["key(i)" + label, 2000, function (n) {
        for (var i = 0; i < n; i++) sink += storage.key(spreadIndex()).length;
      }],
      ["length" + label, 2000, function (n) {
        for (var i = 0; i < n; i++) sink += storage.length;
      }],
    ];
    var k = 0;
    (function step() {
      if (k === rows.length) {
        if (storage.length !== size) host.report("store size after the rows at " + size, "wrong: " + storage.length);
        return next(sink);
      }
      var row = rows[k++];
      perCall(row[0], row[1], row[2], step);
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
