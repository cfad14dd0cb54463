// The baseline of the WebSocket benchmark: the ws package's own client doing
// what the benchmark asks of Kestrel's, against the same echo server.
//   node bench-client.js <url> <message bytes> <messages> <in flight>
// Sends binary messages, keeping at most <in flight> unanswered, and prints
// "done <messages> <seconds>" when every echo has come back.
'use strict';
const { WebSocket } = require('ws');
const [url, sizeText, countText, windowText] = process.argv.slice(2);
const size = Number(sizeText);
const count = Number(countText);
const inFlight = Number(windowText);
const payload = Buffer.alloc(size, 7);
const ws = new WebSocket(url, { perMessageDeflate: false });
let sent = 0;
let received = 0;
let start;
ws.on('open', () => {
  start = process.hrtime.bigint();
  while (sent < Math.min(count, inFlight)) { ws.send(payload); ++sent; }
});
ws.on('message', () => {
  ++received;
  if (sent < count) { ws.send(payload); ++sent; }
  if (received === count) {
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    console.log(`done ${received} ${seconds}`);
    ws.close(1000);
    process.exit(0);
  }
});
ws.on('error', (error) => { console.log(`error ${error.message}`); process.exit(1); });
