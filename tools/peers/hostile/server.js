// A server that breaks the rules on purpose, for the network tests and
// benchmarks: each path of its one port on 127.0.0.1 answers with one fault,
// or with the well-behaved answer the tests set beside it. Needs nothing but
// Node.js. Prints "port <n>" once it listens, then one line for each answer
// it has ended: "ended <path> <bytes of body or payload written>", and
// "closed <path> <code> <reason>" when a WebSocket client's close frame came.
//
// HTTP:
//   /body?bytes=N[&encoding=gzip|deflate|br][&chunked]
//        N bytes of ASCII text (lines of letters), compressed on the fly with
//        the encoding (then always chunked, as the compressed size is not
//        known ahead); without one sent with a Content-Length unless chunked
//   /endless       a chunked text body that never ends
//   /lengths?values=5;10&bytes=10
//        one Content-Length header for each value (separated by ";"; a value
//        may itself be a list, "5, 10"), then that many body bytes
// WebSocket (after a well-formed opening handshake):
//   /ws/message?bytes=N[&text][&fragments=F][&declared=D]
//        one message of N bytes (binary unless text), in F fragments of equal
//        size; with declared, a single frame whose header announces D bytes
//        (up to 2^63-1) of which N are sent. Then waits for the client.
//   /ws/text?hex=H     one text frame whose payload is the bytes H (hex), then
//                      the text "after" (a client that fails must not see it)
//   /ws/silent         reads the opening handshake and never answers it
'use strict';
const crypto = require('crypto');
const net = require('net');
const { Transform } = require('stream');
const zlib = require('zlib');

const pattern = Buffer.alloc(1 << 20);
for (let i = 0; i < pattern.length; i++) pattern[i] = (i % 64) === 63 ? 10 : 97 + (i % 26);

// Writes `count` bytes of the pattern (Infinity: until the peer goes) to a
// writable, waiting for it to drain; resolves to the bytes written.
async function pump(out, count, transform = (b) => b) {
  let written = 0;
  while (written < count && !out.destroyed && !out.writableEnded) {
    const n = Math.min(pattern.length, count - written);
    const ok = out.write(transform(n === pattern.length ? pattern : pattern.subarray(0, n)));
    written += n;
    if (!ok) {
      await new Promise((resolve) => {
        const go = () => { out.off('drain', go); out.off('close', go); resolve(); };
        out.on('drain', go);
        out.on('close', go);
      });
    }
  }
  return written;
}

function report(line) { console.log(line); }

function answerHttp(socket, path, query) {
  const head = (lines) => socket.write(['HTTP/1.1 200 OK', 'Connection: close', ...lines, '', ''].join('\r\n'));
  // A chunked body on the socket: each piece written in its own chunk.
  const chunked = () => {
    const encoder = new Transform({
      transform(chunk, _encoding, done) {
        done(null, Buffer.concat([Buffer.from(chunk.length.toString(16) + '\r\n'), chunk, Buffer.from('\r\n')]));
      },
      flush(done) { done(null, Buffer.from('0\r\n\r\n')); },
    });
    encoder.pipe(socket);
    socket.on('close', () => encoder.destroy());
    return encoder;
  };
  if (path === '/body') {
    const bytes = Number(query.get('bytes') || 0);
    const encoding = query.get('encoding');
    if (encoding) {
      head(['Content-Type: text/plain', 'Content-Encoding: ' + encoding, 'Transfer-Encoding: chunked']);
      const compressor = encoding === 'gzip' ? zlib.createGzip({ level: 6 })
        : encoding === 'deflate' ? zlib.createDeflate({ level: 6 })
          : zlib.createBrotliCompress({ params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 4 } });
      const out = chunked();
      compressor.pipe(out);
      socket.on('close', () => compressor.destroy());
      pump(compressor, bytes).then((n) => {
        compressor.end();
        report(`ended ${path} ${n}`);
      });
      return;
    }
    if (query.has('chunked')) {
      head(['Content-Type: text/plain', 'Transfer-Encoding: chunked']);
      const out = chunked();
      pump(out, bytes).then((n) => { out.end(); report(`ended ${path} ${n}`); });
      return;
    }
    head(['Content-Type: text/plain', 'Content-Length: ' + bytes]);
    pump(socket, bytes).then((n) => { socket.end(); report(`ended ${path} ${n}`); });
    return;
  }
  if (path === '/endless') {
    head(['Content-Type: text/plain', 'Transfer-Encoding: chunked']);
    const out = chunked();
    pump(out, Infinity).then((n) => report(`ended ${path} ${n}`));
    return;
  }
  if (path === '/lengths') {
    const values = (query.get('values') || '').split(';');
    const bytes = Number(query.get('bytes') || 0);
    head(['Content-Type: text/plain', ...values.map((v) => 'Content-Length: ' + v)]);
    pump(socket, bytes).then((n) => { socket.end(); report(`ended ${path} ${n}`); });
    return;
  }
  socket.end('HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
}

// A server's frame header: FIN, opcode, unmasked, the length in its shortest form.
function frameHeader(fin, opcode, length) {
  const first = (fin ? 0x80 : 0) | opcode;
  if (length < 126) return Buffer.from([first, Number(length)]);
  if (length < 65536) {
    const header = Buffer.alloc(4);
    header[0] = first; header[1] = 126; header.writeUInt16BE(Number(length), 2);
    return header;
  }
  const header = Buffer.alloc(10);
  header[0] = first; header[1] = 127; header.writeBigUInt64BE(BigInt(length), 2);
  return header;
}

// Reads the client's masked frames and reports its close frame.
function readClientFrames(socket, path) {
  let pending = Buffer.alloc(0);
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      if (pending.length < 2) return;
      const opcode = pending[0] & 0x0f;
      let length = pending[1] & 0x7f;
      let at = 2;
      if (length === 126) { if (pending.length < 4) return; length = pending.readUInt16BE(2); at = 4; }
      else if (length === 127) { if (pending.length < 10) return; length = Number(pending.readBigUInt64BE(2)); at = 10; }
      if (pending.length < at + 4 + length) return;
      const mask = pending.subarray(at, at + 4);
      const payload = Buffer.from(pending.subarray(at + 4, at + 4 + length));
      for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i & 3];
      pending = pending.subarray(at + 4 + length);
      if (opcode === 8) {
        const code = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
        report(`closed ${path} ${code} ${payload.subarray(2).toString()}`);
        // The client has given up on this connection: it ends here.
        socket.destroy();
        return;
      }
    }
  });
}

async function answerWebSocket(socket, path, query, headers) {
  if (path === '/ws/silent') return;
  const key = headers['sec-websocket-key'] || '';
  const accept = crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
  socket.write(['HTTP/1.1 101 Switching Protocols', 'Upgrade: websocket', 'Connection: Upgrade',
    'Sec-WebSocket-Accept: ' + accept, '', ''].join('\r\n'));
  readClientFrames(socket, path);
  if (path === '/ws/text') {
    const payload = Buffer.from(query.get('hex') || '', 'hex');
    socket.write(Buffer.concat([frameHeader(true, 1, payload.length), payload]));
    socket.write(Buffer.concat([frameHeader(true, 1, 5), Buffer.from('after')]));
    report(`ended ${path} ${payload.length}`);
    return;
  }
  if (path === '/ws/message') {
    const bytes = Number(query.get('bytes') || 0);
    const opcode = query.has('text') ? 1 : 2;
    let written = 0;
    if (query.has('declared')) {
      socket.write(frameHeader(false, opcode, BigInt(query.get('declared'))));
      written = await pump(socket, bytes);
    } else {
      const fragments = Math.max(1, Number(query.get('fragments') || 1));
      const step = Math.ceil(bytes / fragments);
      for (let i = 0; i < fragments && !socket.destroyed; i++) {
        const size = Math.min(step, bytes - i * step);
        socket.write(frameHeader(i === fragments - 1, i === 0 ? opcode : 0, size));
        written += await pump(socket, size);
      }
    }
    report(`ended ${path} ${written}`);
    return;
  }
  socket.destroy();
}

const server = net.createServer((socket) => {
  socket.on('error', () => {});
  let received = Buffer.alloc(0);
  const onData = (chunk) => {
    received = Buffer.concat([received, chunk]);
    const end = received.indexOf('\r\n\r\n');
    if (end < 0) return;
    socket.removeListener('data', onData);
    const lines = received.subarray(0, end).toString('latin1').split('\r\n');
    const target = new URL(lines[0].split(' ')[1] || '/', 'http://127.0.0.1');
    const headers = {};
    for (const line of lines.slice(1)) {
      const colon = line.indexOf(':');
      if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
    }
    if (target.pathname.startsWith('/ws/')) answerWebSocket(socket, target.pathname, target.searchParams, headers);
    else answerHttp(socket, target.pathname, target.searchParams);
  };
  socket.on('data', onData);
});

server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
// The test that started the server holds its standard input; when it goes, so does the server.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
