// The engine adapter: runs before main.js and prepares the globals the game uses.
jsb.fileUtils = jsb.FileUtils.getInstance();

// Native objects that keep a script callback or object tie it to their own
// script object through these two, so it lives exactly as long as they do.
jsb.registerNativeRef = function (owner, target) {
  if (!owner || !target) return;
  var refs = owner.__nativeRefs || (owner.__nativeRefs = []);
  if (refs.indexOf(target) < 0) refs.push(target);
};
jsb.unregisterNativeRef = function (owner, target) {
  var refs = owner && owner.__nativeRefs, at = refs ? refs.indexOf(target) : -1;
  if (at >= 0) refs.splice(at, 1);
};
console.log('jsb-builtin: adapter loaded');
