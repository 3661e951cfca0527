App\twith\ttabs	Key\nline\\slash	00ff
App	empty	
App		ABCDEF
App	Key	00
App	Key	11

