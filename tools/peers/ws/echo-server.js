// WebSocket echo server for the network tests and benchmarks. Listens on
// 127.0.0.1 on a free port and prints "port <n>" once it listens.
//   node echo-server.js [--tls <cert.pem> <key.pem>] [--deflate]
// Every text and binary message is sent back as it came, except these texts:
//   "frames"             answers with the JSON list of the data frames received
//                        so far on this connection ({opcode, fin, length} each)
//   "close <code> <why>" closes the connection with that code and reason
//   "split <n> <size>"   answers with one binary message of <size> bytes
//                        (byte i = i % 251) sent as <n> fragments
//   "hold"               answers "held", then reads nothing more on this
//                        connection until another one sends "release"
//   "release"            lets every held connection read again, answers "released"
// The server chooses the first protocol the client offers, or the one named by
// the query "?choose=<name>" when the client offers it.
// When a client closes, it prints "closed <code> <reason>".
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocketServer } = require('ws');

const args = process.argv.slice(2);
let server;
const tls = args.indexOf('--tls');
if (tls >= 0) {
  server = https.createServer({ cert: fs.readFileSync(args[tls + 1]), key: fs.readFileSync(args[tls + 2]) });
} else {
  server = http.createServer();
}
const wss = new WebSocketServer({
  server,
  perMessageDeflate: args.includes('--deflate'),
  maxPayload: 64 * 1024 * 1024,
  handleProtocols: (protocols, request) => {
    const chosen = new URL(request.url, 'http://localhost').searchParams.get('choose');
    if (chosen !== null && protocols.has(chosen)) return chosen;
    return protocols.size > 0 ? protocols.values().next().value : false;
  },
});

// Reads the frame headers of the client's raw byte stream (client frames are
// always masked), so the tests can see how a message was fragmented.
function frameLogger(log) {
  let pending = Buffer.alloc(0);
  let skip = 0;
  return (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      if (skip > 0) {
        const n = Math.min(skip, pending.length);
        pending = pending.subarray(n);
        skip -= n;
        if (skip > 0) return;
      }
      if (pending.length < 2) return;
      const fin = (pending[0] & 0x80) !== 0;
      const opcode = pending[0] & 0x0f;
      const masked = (pending[1] & 0x80) !== 0;
      let length = pending[1] & 0x7f;
      let header = 2;
      if (length === 126) {
        if (pending.length < 4) return;
        length = pending.readUInt16BE(2);
        header = 4;
      } else if (length === 127) {
        if (pending.length < 10) return;
        length = Number(pending.readBigUInt64BE(2));
        header = 10;
      }
      if (masked) header += 4;
      if (pending.length < header) return;
      if (opcode < 8) log.push({ opcode, fin, length });
      pending = pending.subarray(header);
      skip = length;
    }
  };
}

const held = new Set();

wss.on('connection', (ws, request) => {
  const frames = [];
  // Ahead of the WebSocket reader, so a message's frames are logged before it is handled.
  request.socket.prependListener('data', frameLogger(frames));
  ws.on('message', (data, isBinary) => {
    if (!isBinary) {
      const text = data.toString();
      if (text === 'frames') {
        ws.send(JSON.stringify(frames.slice(0, -1)));
        return;
      }
      if (text === 'hold') {
        ws.send('held');
        ws.pause();
        held.add(ws);
        return;
      }
      if (text === 'release') {
        for (const other of held) other.resume();
        held.clear();
        ws.send('released');
        return;
      }
      const close = /^close (\d+) ?(.*)$/s.exec(text);
      if (close) {
        ws.close(Number(close[1]), close[2]);
        return;
      }
      const split = /^split (\d+) (\d+)$/.exec(text);
      if (split) {
        const parts = Number(split[1]);
        const size = Number(split[2]);
        const bytes = Buffer.alloc(size);
        for (let i = 0; i < size; i++) bytes[i] = i % 251;
        const step = Math.ceil(size / parts);
        for (let i = 0; i < parts; i++) {
          ws.send(bytes.subarray(i * step, Math.min(size, (i + 1) * step)), { binary: true, fin: i === parts - 1 });
        }
        return;
      }
    }
    ws.send(data, { binary: isBinary });
  });
  ws.on('close', (code, reason) => {
    held.delete(ws);
    console.log(`closed ${code} ${reason.toString()}`);
  });
});

server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
// The test that started the server holds its standard input; when it goes, so does the server.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
