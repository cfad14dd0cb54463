// The demo game. It grows with every subsystem of the runtime.
console.log('demo: main.js started');
