// The engine adapter: runs before main.js and prepares the globals the game uses.
jsb.fileUtils = jsb.FileUtils.getInstance();
console.log('jsb-builtin: adapter loaded');
