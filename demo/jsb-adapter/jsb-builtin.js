// The engine adapter: runs before main.js and prepares the globals the game uses.
console.log('jsb-builtin: adapter loaded');
