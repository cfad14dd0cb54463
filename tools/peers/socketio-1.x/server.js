// Socket.IO 1.x server for the network tests and benchmarks. Listens on
// 127.0.0.1 on a free port and prints "port <n>" once it listens.
//   node server.js [--quick]   (--quick: a ping every second; the server waits
//   10 s more for one before it drops a client, which a slow client still meets)
// On the root and "/chat" endpoints: "echo" events come back as "echo" with the
// same arguments, messages come back as messages, "close-me" makes the server
// close the whole connection, "huge" with a count of characters answers with a
// "huge" event of that many letters. It prints "connect <endpoint>", "disconnect
// <endpoint>", "event <endpoint> <name> <JSON arguments>" and "ping" for every
// engine ping a client sends.
'use strict';
const http = require('http');
const quick = process.argv.includes('--quick');
const server = http.createServer();
const io = require('socket.io')(server, quick ? { pingInterval: 1000, pingTimeout: 10000 } : {});

function serve(endpoint) {
  io.of(endpoint).on('connection', (socket) => {
    console.log(`connect ${endpoint}`);
    if (endpoint === '/') socket.conn.on('packet', (packet) => { if (packet.type === 'ping') console.log('ping'); });
    socket.on('echo', (...args) => {
      console.log(`event ${endpoint} echo ${JSON.stringify(args)}`);
      socket.emit('echo', ...args);
    });
    socket.on('message', (data) => {
      console.log(`event ${endpoint} message ${JSON.stringify([data])}`);
      socket.send(data);
    });
    socket.on('greet', () => socket.emit('news', 'hi'));
    socket.on('nothing', () => socket.emit('empty'));
    socket.on('huge', (count) => socket.emit('huge', 'x'.repeat(Number(count))));
    socket.on('close-me', () => socket.disconnect(true));
    socket.on('disconnect', () => console.log(`disconnect ${endpoint}`));
  });
}
serve('/');
serve('/chat');

server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
// The test that started the server holds its standard input; when it goes, so does the server.
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
