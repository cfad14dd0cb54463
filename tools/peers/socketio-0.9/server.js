// Socket.IO 0.9 server for the network tests and benchmarks. Listens on
// 127.0.0.1 on a free port and prints "port <n>" once it listens.
//   node server.js [--quick]   (--quick: heartbeat timeout 2 s, interval 1 s)
// On the root and "/chat" endpoints: "echo" events come back as "echo" with the
// same arguments, messages come back as messages, "close-me" makes the server
// close the whole connection, "huge" with a count of characters answers with a
// "huge" event of that many letters. It prints "connect <endpoint>", "disconnect
// <endpoint>", "event <endpoint> <name> <JSON arguments>" and "heartbeat" for
// every heartbeat a client sends.
'use strict';
const http = require('http');
const quick = process.argv.includes('--quick');
const server = http.createServer();
// 0.9 leaves a reset connection's error unhandled, which would end the server
// when a client drops a connection with data still unread.
server.on('connection', (socket) => socket.on('error', () => {}));
const io = require('socket.io').listen(server, { log: false });
io.set('transports', ['websocket']);
if (quick) {
  io.set('heartbeat timeout', 2);
  io.set('heartbeat interval', 1);
  io.set('close timeout', 2);
}

const Transport = require('socket.io/lib/transport');
const onMessage = Transport.prototype.onMessage;
Transport.prototype.onMessage = function (packet) {
  if (packet.type === 'heartbeat') console.log('heartbeat');
  return onMessage.call(this, packet);
};

function serve(endpoint) {
  const nsp = endpoint === '/' ? io.sockets : io.of(endpoint);
  nsp.on('connection', (socket) => {
    console.log(`connect ${endpoint}`);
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
    socket.on('close-me', () => {
      const transport = io.transports[socket.id];
      if (transport) transport.end('booted');
    });
    socket.on('disconnect', () => console.log(`disconnect ${endpoint}`));
  });
}
serve('/');
serve('/chat');

server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
process.on('SIGTERM', () => process.exit(0));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
