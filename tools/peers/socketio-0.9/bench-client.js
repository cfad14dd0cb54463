// The baseline of the Socket.IO 0.9 benchmark rows: the ws package's own
// client speaking the 0.9 framing (handshake over http, then the websocket
// transport), doing what the benchmark asks of Kestrel's client.
//   node bench-client.js <port> <emits> <in flight>
// Emits "echo" events, keeping at most <in flight> unanswered, answers the
// server's heartbeats, and prints "done <emits> <seconds>" when every echo has
// come back, or "closed <echoes>" when the server ends the connection first.
'use strict';
const http = require('http');
const { WebSocket } = require('../ws/node_modules/ws');
const [portText, countText, windowText] = process.argv.slice(2);
const port = Number(portText);
const count = Number(countText);
const inFlight = Number(windowText);
const packet = '5:::{"name":"echo","args":["0123456789"]}';

http.get(`http://127.0.0.1:${port}/socket.io/1/`, (answer) => {
  let body = '';
  answer.on('data', (chunk) => { body += chunk; });
  answer.on('end', () => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/1/websocket/${body.split(':')[0]}`);
    let sent = 0;
    let received = 0;
    let start;
    ws.on('message', (data) => {
      const text = data.toString();
      if (text.startsWith('1::')) {
        start = process.hrtime.bigint();
        while (sent < Math.min(count, inFlight)) { ws.send(packet); ++sent; }
      } else if (text.startsWith('2::')) {
        ws.send('2::');
      } else if (text.startsWith('5:')) {
        ++received;
        if (sent < count) { ws.send(packet); ++sent; }
        if (received === count) {
          console.log(`done ${received} ${Number(process.hrtime.bigint() - start) / 1e9}`);
          process.exit(0);
        }
      }
    });
    ws.on('close', () => { console.log(`closed ${received}`); process.exit(1); });
    ws.on('error', (error) => { console.log(`error ${error.message}`); process.exit(1); });
  });
}).on('error', (error) => { console.log(`error ${error.message}`); process.exit(1); });
